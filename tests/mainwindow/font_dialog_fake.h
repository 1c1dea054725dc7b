// A font dialog answered by the test: the preset back (cancel) unless an answer is set.
#pragma once

#include <QList>

#include <optional>

#include "platform/font_dialog.h"

namespace tessel::fakes {

class ScriptedFontDialog : public platform::FontDialog {
public:
    std::optional<platform::FontChoice> answer;
    QList<platform::FontDialogRequest> requests;
    platform::FontChoice Show(const platform::FontDialogRequest& request) override {
        requests << request;
        return answer.value_or(request.preset);
    }
};

}  // namespace tessel::fakes
