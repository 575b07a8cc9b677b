/*
 * Answers a tool's message-box and text questions on the object's thread. When asked there, the
 * dialog runs at once; from another thread, the dialog is posted and the asker blocks on a
 * PromptAnswer until an answer or a stop arrives. The stop can come from the caller's token or
 * from abandon(), and EitherStop joins the two into one token for the wait. open_ tracks the
 * message box on screen so that abandon or a stopped wait can reject it.
 */
#include "gui/ToolQuestions.h"

#include <QInputDialog>
#include <QThread>
#include <memory>

#include "gui/MessageDialogs.h"
#include "gui/ToolLineSink.h"

namespace nalor::gui {
namespace {

// Stops when either token does.
class EitherStop {
public:
    // A stop_callback runs its Requester at once if its token has already stopped, so a token
    // stopped before construction still stops the joined token.
    EitherStop(std::stop_token a, std::stop_token b)
        : a_(std::move(a), Requester{&source_}), b_(std::move(b), Requester{&source_}) {}
    std::stop_token token() const { return source_.get_token(); }

private:
    struct Requester {
        std::stop_source* source;
        void operator()() const { source->request_stop(); }
    };
    // source_ must stay declared before a_ and b_, because members are built in declaration order
    // and both callbacks point at it.
    std::stop_source source_;
    std::stop_callback<Requester> a_;
    std::stop_callback<Requester> b_;
};

}  // namespace

ToolQuestions::ToolQuestions(QWidget* owner) : QObject(owner), owner_(owner) {}

ToolQuestions::~ToolQuestions() { abandon(); }

void ToolQuestions::abandon() {
    // Every later question checks abandoned_ first and returns unanswered.
    abandoned_.request_stop();
    // open_ is used only on the object's thread; from another thread only the flag is set, and a
    // waiting worker sees its token stop.
    if (QThread::currentThread() == thread() && open_) open_->reject();
}

MessageAnswer ToolQuestions::messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                                        MessageButtons buttons) {
    return messageBoxUntil(abandoned_.get_token(), text, caption, icon, buttons);
}

std::optional<std::string> ToolQuestions::askText(const std::string& caption, const std::string& prompt) {
    return askTextUntil(abandoned_.get_token(), caption, prompt);
}

MessageAnswer ToolQuestions::messageBoxUntil(std::stop_token stop, const std::string& text,
                                             const std::string& caption, MessageIcon icon, MessageButtons buttons) {
    // A stopped question returns UnansweredAnswer(buttons) without showing anything.
    if (stop.stop_requested() || abandoned_.stop_requested()) return UnansweredAnswer(buttons);
    if (QThread::currentThread() == thread()) {
        std::unique_ptr<QMessageBox> box(MakeMessageBox(text, caption, icon, buttons, owner_));
        if (buttons == MessageButtons::YesNo) box->setDefaultButton(QMessageBox::No);
        open_ = box.get();
        // exec runs a nested event loop until the box closes; the unique_ptr then deletes the box.
        box->exec();
        return AnswerOf(*box, buttons);
    }
    auto answer = std::make_shared<PromptAnswer<MessageAnswer>>();
    OnThreadOf(this, [this, answer, text, caption, icon, buttons] {
        // Checked again on the GUI thread, because abandon may have run between posting and
        // running.
        if (abandoned_.stop_requested()) {
            answer->give(UnansweredAnswer(buttons));
            return;
        }
        QMessageBox* box = MakeMessageBox(text, caption, icon, buttons, owner_);
        if (buttons == MessageButtons::YesNo) box->setDefaultButton(QMessageBox::No);
        // The box deletes itself when closed; answer is shared, so it outlives whichever side
        // finishes first.
        box->setAttribute(Qt::WA_DeleteOnClose);
        // finished fires on any close, including a reject from abandon, and gives the box's
        // answer.
        connect(box, &QDialog::finished, box, [box, answer, buttons] { answer->give(AnswerOf(*box, buttons)); });
        open_ = box;
        box->open();
    });
    const EitherStop either(stop, abandoned_.get_token());
    const std::optional<MessageAnswer> given = answer->wait(either.token());
    if (given) return *given;
    // The wait ended by a stop: the posted box, if it is open, is rejected, and the worker returns
    // unanswered without waiting for it.
    OnThreadOf(this, [this] {
        if (open_) open_->reject();
    });
    return UnansweredAnswer(buttons);
}

std::optional<std::string> ToolQuestions::askTextUntil(std::stop_token stop, const std::string& caption,
                                                       const std::string& prompt) {
    if (stop.stop_requested() || abandoned_.stop_requested()) return std::nullopt;
    if (QThread::currentThread() == thread()) {
        bool ok = false;
        const QString text = QInputDialog::getText(owner_, QString::fromStdString(caption),
                                                   QString::fromStdString(prompt), QLineEdit::Normal, QString(), &ok);
        return ok ? std::optional<std::string>(text.toStdString()) : std::nullopt;
    }
    auto answer = std::make_shared<PromptAnswer<std::optional<std::string>>>();
    OnThreadOf(this, [this, answer, caption, prompt] {
        if (abandoned_.stop_requested()) {
            answer->give(std::nullopt);
            return;
        }
        bool ok = false;
        const QString text = QInputDialog::getText(owner_, QString::fromStdString(caption),
                                                   QString::fromStdString(prompt), QLineEdit::Normal, QString(), &ok);
        answer->give(ok ? std::optional<std::string>(text.toStdString()) : std::nullopt);
    });
    const EitherStop either(stop, abandoned_.get_token());
    // A stop makes wait return empty, and value_or turns that into nullopt, the same result as
    // cancelling.
    return answer->wait(either.token()).value_or(std::nullopt);
}

}  // namespace nalor::gui
