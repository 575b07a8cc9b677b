/*
 * Queues questions as shared Requests and shows them one at a time on the object's thread. ask
 * posts the request to enqueue; when already on that thread, it enqueues at once and waits in a
 * local event loop. showNext moves the queue's front into showing_ and opens its dialog, whose
 * finished signal builds the Answer, clears showing_ and shows the next question. A stop posts
 * abandon, which closes the shown dialog or drops the queued request; finish is where each request
 * gets its answer and its waiter is woken.
 */
#include "gui/WindowUi.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <functional>

#include "gui/MessageDialogs.h"

namespace nalor::gui {
struct WindowUi::Request {
    bool textQuestion = false;
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    std::stop_token stop;
    // Shared between the asking thread and the GUI thread, and given by finish.
    PromptAnswer<Answer> answer;
    std::function<void()> wake;  // the GUI thread's own wait, when it asked
};

WindowUi::WindowUi(QObject* parent) : QObject(parent) {}

WindowUi::~WindowUi() {
    if (dialog_) delete dialog_.data();
}

MessageAnswer WindowUi::messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                                   MessageButtons buttons) {
    // A default token never stops, so the question waits for its dialog.
    return messageBoxUntil({}, text, caption, icon, buttons);
}

std::optional<std::string> WindowUi::askText(const std::string& caption, const std::string& prompt) {
    return askTextUntil({}, caption, prompt);
}

MessageAnswer WindowUi::messageBoxUntil(std::stop_token stop, const std::string& text, const std::string& caption,
                                        MessageIcon icon, MessageButtons buttons) {
    auto request = std::make_shared<Request>();
    request->text = text;
    request->caption = caption;
    request->icon = icon;
    request->buttons = buttons;
    return ask(stop, request).button.value_or(UnansweredAnswer(buttons));
}

std::optional<std::string> WindowUi::askTextUntil(std::stop_token stop, const std::string& caption,
                                                  const std::string& prompt) {
    auto request = std::make_shared<Request>();
    request->textQuestion = true;
    request->caption = caption;
    request->text = prompt;
    return ask(stop, request).text;
}

WindowUi::Answer WindowUi::ask(std::stop_token stop, const std::shared_ptr<Request>& request) {
    // An already stopped question shows nothing; the empty Answer becomes unanswered.
    if (stop.stop_requested()) return {};
    request->stop = stop;
    // A stop closes the question wherever it is: waiting in line or on the screen.
    std::stop_callback onStop(stop, [this, request] {
        QMetaObject::invokeMethod(this, [this, request] { abandon(request); }, Qt::QueuedConnection);
    });
    if (QThread::currentThread() == thread()) {
        QEventLoop loop;
        bool done = false;
        // wake captures locals by reference and is cleared before they go out of scope.
        request->wake = [&] {
            done = true;
            loop.quit();
        };
        enqueue(request);
        // done covers a request answered inside enqueue itself, e.g. one stopped before it could
        // be shown, so the loop is never entered with nothing left to end it.
        if (!done) loop.exec();
        request->wake = nullptr;
        // The answer has already been given here, so wait returns at once.
        return request->answer.wait({}).value_or(Answer{});
    }
    QMetaObject::invokeMethod(this, [this, request] { enqueue(request); }, Qt::QueuedConnection);
    // A stop ends this wait, and the posted abandon then closes or drops the request on the GUI
    // thread.
    return request->answer.wait(stop).value_or(Answer{});
}

void WindowUi::enqueue(const std::shared_ptr<Request>& request) {
    queue_.push_back(request);
    showNext();
}

void WindowUi::showNext() {
    // Requests that stopped while queued are answered empty and skipped.
    while (!showing_ && !queue_.empty()) {
        std::shared_ptr<Request> next = queue_.front();
        queue_.pop_front();
        if (next->stop.stop_requested()) {
            finish(next, {});
            continue;
        }
        showing_ = next;
        QDialog* dialog = makeDialog(*next);
        dialog_ = dialog;
        connect(dialog, &QDialog::finished, this, [this, next, dialog](int result) {
            Answer answer;
            if (next->textQuestion) {
                // Only an accepted serial prompt gives text; a rejected one leaves text empty.
                if (result == QDialog::Accepted) answer.text = static_cast<SerialPrompt*>(dialog)->entry().toStdString();
            } else {
                answer.button = AnswerOf(*static_cast<QMessageBox*>(dialog), next->buttons);
            }
            dialog->deleteLater();
            // The shown state is cleared only while it still belongs to this request.
            if (showing_ == next) {
                showing_.reset();
                dialog_ = nullptr;
            }
            finish(next, std::move(answer));
            // The next queued question opens only after this one has closed.
            showNext();
        });
        dialog->open();
    }
}

QDialog* WindowUi::makeDialog(Request& r) {
    QWidget* parent = parent_.data();
    if (!r.textQuestion) return MakeMessageBox(r.text, r.caption, r.icon, r.buttons, parent);
    const QString caption = QString::fromStdString(r.caption);
    auto* prompt = new SerialPrompt(caption, QString::fromStdString(r.text), parent);
    if (refusal_) prompt->setRefusalShower(refusal_);
    const int port = PortOfSerialCaption(caption);
    // Ports count from 1; a caption that yields no port (0 or less) keeps the dialog's default
    // position.
    if (placer_ && port > 0) prompt->move(placer_(port));
    return prompt;
}

void WindowUi::abandon(const std::shared_ptr<Request>& request) {
    if (showing_ == request && dialog_) {
        // finished() answers the request and shows the next question.
        if (auto* prompt = qobject_cast<SerialPrompt*>(dialog_.data()))
            prompt->abandon();
        else
            dialog_->done(QDialog::Rejected);
        return;
    }
    // A request that is neither shown nor queued has already been answered, so nothing happens.
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (*it == request) {
            queue_.erase(it);
            finish(request, {});
            return;
        }
    }
}

void WindowUi::finish(const std::shared_ptr<Request>& request, Answer answer) {
    request->answer.give(std::move(answer));
    if (request->wake) request->wake();
}

}  // namespace nalor::gui
