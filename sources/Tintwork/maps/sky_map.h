// The procedural sky: an environment map giving the colour of a clear sky, and of a ground plane
// below its horizon, for a world direction, in one of four models (Preetham's analytic
// daylight, an artistic gradient with a sun glow, the Hosek-Wilkie CIE XYZ fit and the PRG
// atmosphere). A model whose data is missing gives way: prg to hosek without the PRG sky file,
// hosek to preetham without "hosek_xyz.txt"; effectiveModel() tells which one draws.
//
// With it the sun: the Sun description a host fills, the static operations that turn it
// into the disc's mean radiance and total flux, and the sampler that gives the disc's radiance
// along any direction. The sun's spectrum is the PRG sun's (from its data file) or, without the
// file or on request ("legacyColor"), the spectral Hosek-Wilkie sun with limb darkening; spectra
// become linear sRGB through the CIE 1931 2-degree observer at 360, 365, ... 830 nm.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/value_types.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

namespace Brevik {

// A sun as the host describes it; a data-object group, not an entity.
struct TINTWORK_API Sun {
    // Stored by the names "constantWhite", "realistic", "realisticTextured".
    enum class ColorMode : int32_t { ConstantWhite = 0, Realistic = 1, RealisticTextured = 2 };

    DataObjects::DataObject<Sun> group;
    DataObjects::Property<ColorMode> colorMode;
    DataObjects::Property<Dir> dirToSun;
    DataObjects::Property<Dir> dirUp;
    DataObjects::Property<Rgb> colorMultiplier;
    DataObjects::Property<float> sizeMultiplier;  // disc radius factor, [0.1, 64]
    // Kept for the host; the sun's own operations do not read them.
    DataObjects::Property<bool> visibleDirect;
    DataObjects::Property<bool> visibleReflect;
    DataObjects::Property<bool> visibleRefract;
    DataObjects::Property<bool> generatesCaustics;
    DataObjects::Property<float> turbidity;  // [1.37, 10]
    DataObjects::Property<float> altitude;   // the observer's, metres, [0, 15000] (PRG sun)
    DataObjects::Property<ExcludedNodes> excluded;
    // Forces the Hosek-Wilkie sun even where the PRG sun's data is found.
    DataObjects::Property<bool> legacyColor;

    Sun();
};

TINTWORK_API EnumItems getEnumItems(Sun::ColorMode);

}  // namespace Brevik

struct HosekXyzData;

class TINTWORK_API SkyMap final : public IMap {
public:
    // Stored by the names "preetham", "rawafake", "hosek", "prg".
    enum class Model : int32_t { Preetham = 0, Rawafake = 1, Hosek = 2, Prg = 3 };

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<Dir> dirUp;
        DataObjects::Property<String> name;
        DataObjects::Property<Dir> sunDirTo;
        DataObjects::Property<Rgb> sunTotalFlux;
        DataObjects::Property<Model> mode;
        DataObjects::Property<float> multiplier;   // at least 0
        DataObjects::Property<float> horizonBlur;  // [0, 1]
        DataObjects::Property<Rgb> groundColor;
        DataObjects::Property<bool> skyAffectGround;
        DataObjects::Property<float> turbidity;    // [1.7, 10]
        DataObjects::Property<float> prgAltitude;  // [0, 15000], a scene length the PRG data reads as metres
        // Kept for the host; the sky does not read them.
        DataObjects::Property<bool> prgEnableVolumeShader;
        DataObjects::Property<float> prgVolumeShaderScale;
        DataObjects::Property<Rgb> rawafakeZenith;
        DataObjects::Property<Rgb> rawafakeHorizon;
        DataObjects::Property<float> rawafakeSunGlow;      // [0, 1]
        DataObjects::Property<float> rawafakeSunSideGlow;  // [0, 1]
        Data();
    };

    // What preparation computes from the parameters; evaluation reads nothing else.
    struct PreparedState;

    SkyMap();
    ~SkyMap() override;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

    // The sky or ground colour (linear sRGB) of a unit world direction. These read the state of
    // the last preparation and do not prepare (evalColor does, on first use); any number of
    // threads may call them at once, none while a preparation runs.
    Rgb eval(const Dir& direction) const;
    // The PRG sky's radiance (CIE XYZ) toward a direction of the given zenith angle, smoothed
    // across its horizon; zero in the other models.
    XYZ evalRadiance(float zenithAngle, const Dir& direction) const;
    // The PRG atmosphere's transmittance along a view ray up to a distance (m); one in the
    // other models.
    XYZ evalTransmittance(float zenithAngle, float distance) const;
    // The most that evalTransmittance gives: a ray into the ground from just above it.
    static XYZ getMaximumTransmittance();
    // Whether the PRG sky's data file is found, of its exact size.
    static bool isPrgSkyAvailable();

    // The prepared values that hosts and tests may ask about.
    Model effectiveModel() const;
    Rgb groundColor() const;
    // The sun direction the models shade with: "sun_dirTo" moved onto the horizon when below.
    Dir shadingSunDirection() const;

    // Tests: while one lives, preparations take the Hosek-Wilkie XYZ datasets of this folder
    // (loaded as the process's are, with their debug record when missing) instead of the
    // process's.
    class TINTWORK_API ScopedHosekDatasetsForTests {
    public:
        explicit ScopedHosekDatasetsForTests(const std::string& folder);
        ~ScopedHosekDatasetsForTests();
        ScopedHosekDatasetsForTests(const ScopedHosekDatasetsForTests&) = delete;
        ScopedHosekDatasetsForTests& operator=(const ScopedHosekDatasetsForTests&) = delete;

        // Null when the folder has none.
        const HosekXyzData* datasets() const { return m_data.get(); }

    private:
        std::unique_ptr<HosekXyzData> m_data;
        const ScopedHosekDatasetsForTests* m_previous;
    };

    // The sun disc's angular radius at size 1 (0.255 degrees).
    static constexpr float kSunRadius = 0.0044505894f;
    // 1 - cos(kSunRadius) in single precision, 83 * 2^-23: the disc's solid angle over 2 pi at
    // size 1.
    static constexpr float kSunCapArea = 9.894371e-6f;

    // The disc's solid angle, 2 pi (1 - cos(size r0)).
    static float getSunSolidAngleArea(float sizeMultiplier);
    // The mean radiance over the disc, linear sRGB, from sampleCount samples (fewer than 1 count
    // as 1); the same arguments give the same bits. Zero for a multiplier without a positive
    // channel. A colour mode outside the three throws the stop exception.
    static Rgb getAverageSunLuminance(const Brevik::Sun& sun, int32_t sampleCount);
    // getAverageSunLuminance times the disc's solid angle.
    static Rgb getTotalSunFlux(const Brevik::Sun& sun, int32_t sampleCount);
    // Whether the PRG sun's data file is found, of its exact size.
    static bool isPrgSunAvailable();

    // The disc's radiance along a direction, for direct views of the sun: the spectral sun
    // whatever the colour mode, tinted by the multiplier and scaled so that the disc's flux
    // does not depend on its size. Immutable once made: a changed sun needs a new sampler;
    // any number of threads may sample one.
    class TINTWORK_API SunSampler {
    public:
        explicit SunSampler(const Brevik::Sun& sun);
        ~SunSampler();
        SunSampler(const SunSampler&) = delete;
        SunSampler& operator=(const SunSampler&) = delete;

        // Zero off the disc.
        Rgb sample(const Dir& direction) const;

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };

private:
    KESTRIX_MAP_EVALUATIONS;

    std::unique_ptr<PreparedState> m_state;
};

// "preetham", "rawafake", "hosek", "prg".
TINTWORK_API EnumItems getEnumItems(SkyMap::Model);

}  // namespace Verrin
