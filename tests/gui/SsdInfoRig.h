#pragma once
// The SSD Info dialog over a window with simulated drives, for the dialog's tests and pictures.
#include <QMessageBox>
#include <QTimer>
#include <memory>

#include "WindowRig.h"
#include "gui/SsdInfoDialog.h"

namespace nalor::testing {

struct SsdInfoRig {
    WindowRig rig;
    std::unique_ptr<gui::SsdInfoDialog> dialog;

    // drives on ports 1..drives; formatted: one whole LLF run on them first.
    void open(int drives, bool formatted) {
        rig.open(drives);
        if (formatted) {
            rig.window->requestRun();
            ASSERT_TRUE(WaitFor([&] { return rig.runsEnded(drives); }, 180000));
        }
        openDialog();
    }
    void openDialog() {
        dialog = std::make_unique<gui::SsdInfoDialog>(rig.session->station(), rig.window.get());
        dialog->show();
        QCoreApplication::processEvents();
    }
    // Starts an action and waits until it has ended and its lines are shown.
    bool run(const std::function<void()>& start, int timeoutMs = 120000) {
        start();
        return WaitFor([&] { return !dialog->busy(); }, timeoutMs);
    }
    // Answers the next message box of the tools (shown while the worker waits).
    void answerNext(std::function<void(QMessageBox&)> answer) {
        auto* timer = new QTimer;
        gui::ToolQuestions* questions = &dialog->bench().questions();
        QObject::connect(timer, &QTimer::timeout, [timer, questions, answer] {
            QMessageBox* box = questions->openBox();
            if (box == nullptr || !box->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            answer(*box);
        });
        timer->start(5);
    }

    ~SsdInfoRig() {
        if (dialog) {
            dialog->bench().shutdown();
            dialog.reset();
        }
    }
};

}  // namespace nalor::testing
