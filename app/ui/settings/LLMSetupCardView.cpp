/*
 * Builds the AI configuration card from widgets bound to the card model's properties and keeps
 * them in step with it. Each field reads and writes one model property through a binding, while
 * the vendor picker, the preset list, the error label and the save button's enabled state are
 * pushed from the model's change signals. A choice in the picker goes to the model as a vendor
 * change, and a click on the save button is passed on as saveRequested for the window to handle.
 * The constructor finishes by syncing every pushed part once, because the model loaded its draft
 * before any of these connections existed.
 */
#include "app/ui/settings/LLMSetupCardView.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/ui/kit/ProminentButton.h"
#include "app/ui/kit/StyledLabel.h"
#include "app/ui/settings/FormRow.h"

namespace pimo {

using platform::ColorRole;
using platform::TextStyle;

namespace {

using Model = LLMSetupCardViewModel;

// Only fixes bindProperty's type to std::string, so the four text fields can be bound with shorter
// calls.
Binding<std::string> bindText(Model& model, const std::string& (Model::*getter)() const,
                              void (Model::*setter)(std::string), void (Model::*changed)()) {
    return bindProperty<std::string>(model, getter, setter, changed);
}

// Passes the size explicitly because a string_view need not end in a terminator.
QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// The model is held by reference and must outlive the view. The preset row and the custom model
// field both bind modelId, so an id typed in one shows in the other; showVendor keeps only one of
// them visible. The preset row starts with no presets, and the showVendor call at the end of the
// constructor fills them.
LLMSetupCardView::LLMSetupCardView(LLMSetupCardViewModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      vendorPicker_(new QComboBox(this)),
      apiKeyField_(new ClearableCredentialField(
          apiKeyPlaceholder(model.vendor()), bindText(model, &Model::apiKey, &Model::setApiKey, &Model::apiKeyChanged),
          bindProperty<bool>(model, &Model::isApiKeyVisible, &Model::setApiKeyVisible, &Model::apiKeyVisibleChanged),
          this)),
      modelRow_(new LLMModelInputRow({}, bindText(model, &Model::modelId, &Model::setModelId, &Model::modelIdChanged),
                                     true, QStringLiteral("模型 ID"), false, this)),
      customBaseURLField_(new ClearableFormField(
          QStringLiteral("自定义 Base URL"),
          bindText(model, &Model::customBaseURL, &Model::setCustomBaseURL, &Model::customBaseURLChanged), false, this)),
      customModelField_(new ClearableFormField(
          QStringLiteral("模型 ID"), bindText(model, &Model::modelId, &Model::setModelId, &Model::modelIdChanged),
          false, this)),
      deepSeekThinking_(new DeepSeekThinkingSettingsView(
          bindProperty<bool>(model, &Model::deepSeekThinkingEnabled, &Model::setDeepSeekThinkingEnabled,
                             &Model::deepSeekThinkingEnabledChanged),
          bindProperty<DeepSeekThinkingEffort>(model, &Model::deepSeekThinkingEffort, &Model::setDeepSeekThinkingEffort,
                                               &Model::deepSeekThinkingEffortChanged),
          this)),
      qwenThinking_(new QwenThinkingSettingsView(
          bindProperty<bool>(model, &Model::qwenThinkingEnabled, &Model::setQwenThinkingEnabled,
                             &Model::qwenThinkingEnabledChanged),
          this)),
      errorText_(styledLabel({}, "llmErrorText", TextStyle::Caption, ColorRole::Red, this)),
      saveButton_(new ProminentButton(QStringLiteral("保存 AI 配置"), this)) {
    vendorPicker_->setObjectName(QStringLiteral("vendorPicker"));
    apiKeyField_->setObjectName(QStringLiteral("apiKeyField"));
    modelRow_->setObjectName(QStringLiteral("modelRow"));
    customBaseURLField_->setObjectName(QStringLiteral("customBaseURLField"));
    customModelField_->setObjectName(QStringLiteral("customModelField"));
    deepSeekThinking_->setObjectName(QStringLiteral("deepSeekThinking"));
    qwenThinking_->setObjectName(QStringLiteral("qwenThinking"));
    // Wrapping lets a long keyring message grow the label's height instead of widening the card.
    errorText_->setWordWrap(true);
    saveButton_->setObjectName(QStringLiteral("saveButton"));

    // The stretch placed before the button pushes it to the right edge of the row.
    auto* saveRow = new QHBoxLayout;
    saveRow->addStretch(1);
    saveRow->addWidget(saveButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Only the vendor picker gets a labelled FormRow; the rows added in the loop below go in as
    // they are.
    layout->addWidget(new FormRow(QStringLiteral("服务商"), vendorPicker_, this));
    for (QWidget* row : std::initializer_list<QWidget*>{apiKeyField_, modelRow_, customBaseURLField_, customModelField_,
                                                        deepSeekThinking_, qwenThinking_, errorText_}) {
        layout->addWidget(row);
    }
    layout->addLayout(saveRow);

    // activated fires only on a user's choice, not on setCurrentIndex. Each item's data holds the
    // vendor as an int, as showVendor stores it.
    connect(vendorPicker_, &QComboBox::activated, this,
            [this](int index) { model_.setVendor(static_cast<LLMVendor>(vendorPicker_->itemData(index).toInt())); });
    connect(saveButton_, &QPushButton::clicked, this, &LLMSetupCardView::saveRequested);
    // On a failed switch the model emits vendorChanged a second time with the old vendor restored,
    // so the picker returns to it.
    connect(&model_, &Model::vendorChanged, this, &LLMSetupCardView::showVendor);
    // The preset list is built from the current id as well as the vendor, so it is rebuilt
    // whenever the id changes.
    connect(&model_, &Model::modelIdChanged, this, &LLMSetupCardView::showModelOptions);
    connect(&model_, &Model::storeErrorChanged, this, &LLMSetupCardView::showStoreError);
    // These are the four fields canSave reads; the thinking switches do not affect it and are not
    // connected.
    for (auto changed :
         {&Model::vendorChanged, &Model::apiKeyChanged, &Model::modelIdChanged, &Model::customBaseURLChanged}) {
        connect(&model_, changed, saveButton_, [this] { saveButton_->setEnabled(model_.canSave()); });
    }
    // The model loaded its draft in its own constructor and no signal will replay it, so the first
    // state is pushed by hand.
    showVendor();
    showStoreError();
    saveButton_->setEnabled(model_.canSave());
}

QString LLMSetupCardView::vendorLabel(LLMVendor vendor) { return fromView(vendorFacts(vendor).label); }

QString LLMSetupCardView::apiKeyPlaceholder(LLMVendor vendor) {
    return QStringLiteral("API Key（") + fromView(vendorFacts(vendor).keyHint) + QStringLiteral("）");
}

// The picker's entries depend on the vendor, so they are rebuilt with its signals held: a rebuild
// must never read as a choice of the user's, which would switch the vendor and store profiles.
void LLMSetupCardView::showVendor() {
    // The vendor is read once and used for every row below.
    const LLMVendor vendor = model_.vendor();
    {
        const QSignalBlocker blocker(vendorPicker_);
        vendorPicker_->clear();
        for (LLMVendor option : LLMConfigurationStore::vendorOptions(vendor)) {
            vendorPicker_->addItem(vendorLabel(option), static_cast<int>(option));
        }
        // findData returns -1 when the vendor is not among the options, which leaves the picker
        // with no selection.
        vendorPicker_->setCurrentIndex(vendorPicker_->findData(static_cast<int>(vendor)));
    }
    apiKeyField_->setPlaceholder(apiKeyPlaceholder(vendor));
    // A custom vendor swaps the preset row for the base URL and model id fields; the id carries
    // over because both bind modelId.
    const bool custom = vendor == LLMVendor::custom;
    modelRow_->setVisible(!custom);
    customBaseURLField_->setVisible(custom);
    customModelField_->setVisible(custom);
    // At most one thinking view is shown, and neither is shown when the vendor's thinking kind
    // matches neither case.
    deepSeekThinking_->setVisible(vendorFacts(vendor).thinking == VendorThinking::deepSeek);
    qwenThinking_->setVisible(vendorFacts(vendor).thinking == VendorThinking::qwen);
    // The presets depend on the vendor too, and vendorChanged is not connected to
    // showModelOptions, so they are refreshed here.
    showModelOptions();
}

void LLMSetupCardView::showModelOptions() {
    modelRow_->setPresetOptions(LLMConfigurationStore::modelOptions(model_.modelId(), model_.vendor()));
}

void LLMSetupCardView::showStoreError() {
    const auto& error = model_.storeError();
    // An empty optional clears the text and hides the label, so it takes no space.
    errorText_->setText(error ? QString::fromStdString(*error) : QString());
    errorText_->setVisible(error.has_value());
}

}  // namespace pimo
