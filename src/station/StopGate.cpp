/*
 * Each gated call checks the gate first: once it is closed the call answers at once without
 * reaching the wrapped backend or front end, and while it is open the call is forwarded unchanged.
 */
#include "station/StopGate.h"

#include <cerrno>

namespace nalor {

OpenResult GatedScsiBackend::open(const std::string& path) {
    if (gate_.closed()) return {kInvalidHandle, ECANCELED};
    return inner_.open(path);
}

int GatedScsiBackend::passThrough(DeviceHandle handle, const ScsiRequest& request, ScsiResponse& response) {
    if (gate_.closed()) return ECANCELED;
    return inner_.passThrough(handle, request, response);
}

int GatedScsiBackend::testUnitReady(DeviceHandle handle, uint32_t timeoutSeconds) {
    if (gate_.closed()) return ECANCELED;
    return inner_.testUnitReady(handle, timeoutSeconds);
}

MessageAnswer GatedUi::messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                                  MessageButtons buttons) {
    // A closed gate gets the answer UnansweredAnswer gives for these buttons, and no question is
    // shown. An open gate passes its token, so closing it later can end the question while it
    // waits.
    if (gate_.closed()) return UnansweredAnswer(buttons);
    return inner_.messageBoxUntil(gate_.token(), text, caption, icon, buttons);
}

std::optional<std::string> GatedUi::askText(const std::string& caption, const std::string& prompt) {
    if (gate_.closed()) return std::nullopt;
    return inner_.askTextUntil(gate_.token(), caption, prompt);
}

}  // namespace nalor
