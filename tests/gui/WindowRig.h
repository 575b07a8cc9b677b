#pragma once
// A station folder copied from the sample, simulated drives, an open and begun session and its
// main window, for the window's tests.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "common/StationDevices.h"
#include "config/ConfigTestTemp.h"
#include "gui/MainWindow.h"
#include "gui/StationOpen.h"
#include "gui/WindowUi.h"
#include "platform/Clock.h"
#include "platform/ProfileFile.h"
#include "platform/Trace.h"
#include "station/Station.h"
#include "station/StationSession.h"
#include "nalor/SimDrives.h"

namespace nalor::testing {

// Runs the event loop until pred holds or the time is up.
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Answers the next question the window shows on its own thread (the GUI thread blocks in it).
inline void AnswerNextPrompt(gui::WindowUi& ui, std::function<void(QDialog&)> answer) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, &ui, answer] {
        QDialog* open = ui.openPrompt();
        if (open == nullptr || !open->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        answer(*open);
    });
    timer->start(5);
}

struct WindowRig {
    std::filesystem::path station = FreshSampleStation();
    gui::WindowUi ui;
    RealClock clock;
    NullTrace trace;
    apps::StationDevices devices;
    std::unique_ptr<StationSession> session;
    std::unique_ptr<app::SimDrives> sim;
    std::unique_ptr<gui::MainWindow> window;

    void setSetting(const char* key, const std::string& value) {
        WriteProfileString("AP_SETTING", key, value, (station / "AP_Setting.ini").string());
    }

    // drives simulated drives on ports 1..drives; a port's own profile by port - 1.
    void open(int drives, apps::SimProfileChoice profiles = {}, uint32_t latencyUs = 0) {
        session = std::make_unique<StationSession>(clock, trace, ui);
        SessionOptions options;
        options.stationFolder = station.string();
        ASSERT_EQ(gui::OpenStation(*session, options), "");
        std::string error;
        ASSERT_TRUE(apps::MakeSimDevices(drives, profiles, latencyUs, session->portMode(), devices, error)) << error;
        std::vector<std::string> notices;
        ASSERT_EQ(session->begin(*devices.tree, *devices.scsi, notices), "");
        sim = std::make_unique<app::SimDrives>(devices, profiles.all);
        gui::WindowOptions w;
        w.refreshMs = 20;
        window = std::make_unique<gui::MainWindow>(*session, ui, sim.get(), w);
        window->show();
        // The drives show as attached before Start.
        for (int pass = 0; pass < 2; ++pass) session->station().scanPass();
        ASSERT_TRUE(session->station().start());
        ASSERT_TRUE(WaitFor([&] { return portsShowing(PORT_ATTACHED, drives); }));
    }

    bool portsShowing(PortBoxState state, int upTo) {
        window->refresh();
        for (int p = 0; p < upTo; ++p) {
            if (window->portGrid()->box(p)->state() != state) return false;
        }
        return true;
    }

    bool runsEnded(int count) {
        window->refresh();
        const StationSnapshot s = session->snapshot();
        return s.yield.count >= count && !s.anyInTest;
    }

    ~WindowRig() {
        if (window && window->isVisible()) {
            session->stop(std::chrono::milliseconds::max());
            window->close();
        }
        window.reset();
        if (session) session->stop(std::chrono::milliseconds::max());
        session.reset();
    }
};

}  // namespace nalor::testing
