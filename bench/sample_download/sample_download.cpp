// sample_download: a sample-scene archive of 512 MB downloaded from a loopback server through
// the sample-scene manager; prints the time and how far the resident memory grew over the
// download (target: less than 64 MB, since the archive is written to disk as it arrives).
//   build/bin/sample_download [--megabytes N] [--quick]
#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "bench/common/bench_args.h"
#include "src/ui/samples/sample_scene_manager.h"

namespace {

int64_t residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t megabytes = kxbench::hasBenchSwitch(argc, argv, "--quick") ? 32 : 512;
    bool quick = false;
    if (!kxbench::readBenchArgs(argc, argv, {{"--megabytes", megabytes}, {"--quick", quick}})) return 2;
    // No archive is none at all: an empty body was never seen to end, and a negative length,
    // cast to the server's unsigned one, was an endless body that filled the disk.
    if (megabytes < 1) {
        std::fprintf(stderr, "sample_download: --megabytes must be at least 1\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "sample_download: no scratch folder could be made: %s\n",
                     scratch.errorString().toLocal8Bit().constData());
        return 1;
    }
    const int64_t total = int64_t(megabytes) << 20;

    httplib::Server server;
    server.set_keep_alive_max_count(1);
    int port = server.bind_to_any_port("127.0.0.1");
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    server.Get("/kestrix/sample_scenes.json", [&](const httplib::Request&, httplib::Response& r) {
        r.set_content("{\"scenes\": [{\"name\": \"Big\", \"creator\": \"bench\", \"size\": \"" +
                          std::to_string(megabytes) + " MB\", \"thumbnail\": \"\", \"downloadURL\": \"" +
                          base + "/scenes/Big.7z\"}]}",
                      "application/json");
    });
    server.Get("/scenes/Big.kestrix", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("{}", "application/json");
    });
    server.Get("/scenes/Big.7z", [total](const httplib::Request&, httplib::Response& r) {
        r.set_content_provider(static_cast<size_t>(total), "application/octet-stream",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                   static const std::string block(1 << 20, 'k');
                                   const size_t n = std::min(length, block.size());
                                   (void)offset;
                                   return sink.write(block.data(), n);
                               });
    });
    std::thread listener([&] { server.listen_after_bind(); });
    qputenv("KESTRIX_CONFIG_SERVER", QByteArray::fromStdString(base));

    // The decoder stands in for 7zdec: the bench measures the transfer, not the unpacking.
    const QString decoder = scratch.path() + "/decoder.sh";
    {
        QFile f(decoder);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\necho '# scene' > Big.tsscene\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    auto* manager = kestrix::TamiroSampleSceneManager::instance();
    manager->setDownloadFolder(scratch.path() + "/SampleScenes");
    manager->setDecoderPath(decoder);
    // The manager's reason goes to its log, which this program does not show: FAILED alone did not
    // say why (a full disk, say).
    QObject::connect(manager, &kestrix::TamiroSampleSceneManager::errorDuringDownload,
                     [](const QString& error) {
                         std::fprintf(stderr, "sample_download: %s\n", error.toLocal8Bit().constData());
                     });
    manager->fetchSampleSceneList();
    if (manager->sampleCount() != 1) {
        std::fprintf(stderr, "sample_download: the list did not arrive\n");
        server.stop();
        listener.join();
        return 1;
    }
    const int64_t before = residentKilobytes();
    int64_t peak = before;
    QElapsedTimer timer;
    timer.start();
    manager->startDownload(0, false);
    while (manager->activeDownloadCount() > 0) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
        peak = std::max(peak, residentKilobytes());
    }
    const double seconds = double(timer.elapsed()) / 1000.0;
    const bool ready = manager->sample(0).state == kestrix::kSampleReady;
    delete manager;
    server.stop();
    listener.join();
    const double growth = double(peak - before) / 1024.0;
    std::printf(
        "sample_download: %d MB in %.2f s (%.0f MB/s), %s; resident memory grew by %.1f MB at most "
        "(target: under 64 MB)\n",
        megabytes, seconds, seconds > 0 ? megabytes / seconds : 0.0, ready ? "ready" : "FAILED", growth);
    return ready ? 0 : 1;
}
