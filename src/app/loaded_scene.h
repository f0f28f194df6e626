// LoadedScene: the last scene load as the jobs see it: whether it failed, how long it took, and
// the files a job that renders it reads.
#pragma once

#include <QByteArray>
#include <vector>

namespace kestrix {

// The scene file and the files its "#include" lines name, recursively (as far as they can be
// read): the files a job that renders the scene reads. Empty for an empty path.
std::vector<QByteArray> sceneFilesOf(const QByteArray& root);

class LoadedScene {
public:
    // The scene of file is loaded (empty for a live link): its includes are read again on the
    // next jobInputs, so that only a job pays for them.
    void recordLoad(const QByteArray& file);
    // The scene could not be loaded: what a job reads stays as it was.
    void recordFailure() { m_failed = true; }
    // From the load's start to its end; the job summaries report it.
    void recordLoadTime(double seconds) { m_seconds = seconds; }
    // A scene-changes file was read (or tried): a job reads it too.
    void recordConfigFile(const QByteArray& file);

    bool failed() const { return m_failed; }
    double loadSeconds() const { return m_seconds; }
    // The scene with its includes, then the scene-changes files in the order read.
    const std::vector<QByteArray>& jobInputs() const;

private:
    bool m_failed = false;
    double m_seconds = 0.0;
    QByteArray m_scene;                        // empty for none or a live link
    std::vector<QByteArray> m_configFiles;     // in the order read
    mutable std::vector<QByteArray> m_inputs;  // made again after a load
    mutable bool m_inputsStale = false;
};

}  // namespace kestrix
