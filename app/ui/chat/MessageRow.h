#pragma once

#include <QWidget>

#include "app/ui/chat/MacChatMessage.h"

namespace pimo {

// One message of the conversation: the application's icon beside the assistant's text, the
// person symbol beside the user's, and the text in at most three lines. The message's role and id
// are kept in the "role" and "messageId" properties.
class MessageRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaximumLines = 3;
    static constexpr int kIconSide = 14;

    explicit MessageRow(const MacChatMessage& message, QWidget* parent = nullptr);
};

}  // namespace pimo
