/*
 * Runs one SSD Info page action at a time on a jthread. run snapshots the configuration, and the
 * worker then claims the selected drive, runs the work with an environment built from the bench's
 * parts, releases the drive and queues finish back to this object's thread. finish joins the
 * worker and clears busy. shutdown abandons open questions and save dialogs before joining the
 * worker.
 */
#include "gui/SsdInfoBench.h"

#include <QWidget>
#include <cstdio>

#include "station/Station.h"

namespace nalor::gui {

SsdInfoBench::SsdInfoBench(Station& station, QWidget* dialog)
    : QObject(dialog),
      station_(station),
      drives_(station),
      questions_(new ToolQuestions(dialog)),
      saves_(new ToolSaveDialog(dialog, QString::fromLocal8Bit(station.context().stationFolder))) {}

SsdInfoBench::~SsdInfoBench() { shutdown(); }

ToolEnvironment SsdInfoBench::environment(ToolLines& lines, ToolProgress& progress) {
    return ToolEnvironment{drives_, config_, station_.context(), *questions_, lines, progress, *saves_, clock_};
}

bool SsdInfoBench::run(ToolLines& lines, ToolProgress& progress, Work work, std::function<void()> done) {
    // A second action while one runs is refused before anything changes.
    if (busy_) return false;
    config_ = station_.config().snapshot();
    // The port is read on the window's thread when the action starts; the worker uses this copy
    // throughout.
    const int port = drives_.selectedPort();
    busy_ = true;
    Q_EMIT busyChanged(true);
    worker_ = std::jthread([this, port, &lines, &progress, work = std::move(work), done = std::move(done)] {
        if (drives_.claim(port)) {
            ToolEnvironment env = environment(lines, progress);
            work(env);
        } else {
            // A port worker took the drive (Auto LLF) after the dialog opened.
            char text[64];
            // The bench counts ports from 0, so the message shows port + 1.
            std::snprintf(text, sizeof text, "Select port %d is not available.\r\n", port + 1);
            lines.clear();
            lines.add(text);
        }
        // The release follows whether or not the claim succeeded.
        drives_.release(port);
        // busy_ and done are handled on this object's thread, queued after whatever the worker
        // posted before.
        QMetaObject::invokeMethod(this, [this, done] { finish(done); }, Qt::QueuedConnection);
    });
    return true;
}

void SsdInfoBench::finish(const std::function<void()>& done) {
    // The worker posted this call as its last step, so the join waits only for the thread to end.
    if (worker_.joinable()) worker_.join();
    busy_ = false;
    if (done) done();
    Q_EMIT busyChanged(false);
}

void SsdInfoBench::runHere(ToolLines& lines, ToolProgress& progress, const Work& work) {
    config_ = station_.config().snapshot();
    ToolEnvironment env = environment(lines, progress);
    work(env);
}

void SsdInfoBench::shutdown() {
    questions_->abandon();
    saves_->abandon();
    if (worker_.joinable()) worker_.join();
    drives_.closeAll();
}

}  // namespace nalor::gui
