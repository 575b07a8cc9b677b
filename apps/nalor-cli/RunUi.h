#pragma once
// The person at a headless station: message boxes are kept for the run command to print
// between its redraws (so they never tear the live port lines), questions take their default
// answer (OK, or No) and prompts get no text, since nobody can answer them.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/UiPort.h"

namespace nalor::cli {

class RunUi final : public UiPort {
public:
    MessageAnswer messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                             MessageButtons buttons = MessageButtons::Ok) override;
    std::optional<std::string> askText(const std::string& caption, const std::string& prompt) override;

    // The lines kept since the last call, in order: "[caption] text" with line breaks as " / ".
    std::vector<std::string> takeLines();

private:
    std::mutex mutex_;
    std::deque<std::string> lines_;
};

}  // namespace nalor::cli
