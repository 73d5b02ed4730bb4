#pragma once

#include <QMessageBox>
#include <string>

#include "corvane/runtime/ConfirmationGate.h"

namespace pimo {

// The question of one tool call, as a window-modal dialog of the panel: the request's title and
// message, its confirm button (destructive when the request says so) and the standard cancel.
// Every text but the cancel button's comes from the request.
class ConfirmationDialog final : public QMessageBox {
    Q_OBJECT

public:
    ConfirmationDialog(const corvane::ConfirmationGate::Request& request, QWidget* parent);

    const std::string& requestId() const { return requestId_; }

Q_SIGNALS:
    // The user's answer: true for the confirm button, false for cancel (or Esc).
    void answered(const std::string& requestId, bool approved);

private:
    std::string requestId_;
};

}  // namespace pimo
