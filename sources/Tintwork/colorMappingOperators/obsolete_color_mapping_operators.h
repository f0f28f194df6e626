// Operators of classes that no longer exist. Their names stay registered so that stored
// pipelines still load: each becomes a placeholder that keeps only its place in the chain, and
// removeObsoleteOperatorsFromPipeline then cuts the placeholders out and names them.
#pragma once

#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

// Cannot map, prepare or save: an unremoved one stops whatever reaches it.
class TINTWORK_API ObsoleteUnaryColorMappingOperator final : public UnaryColorMappingOperator {
public:
    // Keeps the stored "id": no id is drawn.
    explicit ObsoleteUnaryColorMappingOperator(String className);
    ~ObsoleteUnaryColorMappingOperator() override;

    // Registers the name for placeholders unless a class already holds it.
    static void registerObsoleteOperator(StringView className);

    StringView getClassName() const override { return m_className; }
    EntityHolder<Entity> createInstance() const override;

protected:
    void saveInternalData(ISerializer& s) const override;
    // Takes "predecessor" and "id" of the stored data; the rest is dropped.
    void loadInternalData(IDeserializer& d) override;

private:
    Rgb mapImpl(const Rgb& color, Pixel pixel) const override;
    Rgb unmapImpl(const Rgb& color, Flags<ColorMappingExclude> exclude) const override;
    void prepareForApplicationImpl(const ColorMappingContext& context) override;

    String m_className;
};

// "Morvek.AcesRrtOperator", "Morvek.AcesOtOperator2"; run once by start-up.
TINTWORK_API void registerObsoleteOperators();

// Unlinks every placeholder reachable from the pipeline and returns their class names, sorted,
// each once. Throws Exception with corruptedPipelineMessage() on a chain that loops.
TINTWORK_API FlatSet<String> removeObsoleteOperatorsFromPipeline(
    EntityHolder<IColorMappingOperator>& pipeline);

}  // namespace Verrin
