#pragma once

#include <QWidget>

namespace pimo {

// What the panel shows until the agent is configured and a workspace folder is chosen: what is
// missing, and a button that opens the settings.
class SetupCard final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSymbolSide = 36;

    explicit SetupCard(QWidget* parent = nullptr);

Q_SIGNALS:
    void openSettingsRequested();
};

}  // namespace pimo
