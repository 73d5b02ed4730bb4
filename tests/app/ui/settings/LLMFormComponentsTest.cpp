/*
 * Drives the settings form widgets with QTest keys and clicks and checks both sides: the value
 * behind each Binding and what the widget shows. Held supplies stand-alone bindings that count
 * their writes. The last test binds the same widgets to an LLMSetupCardViewModel through
 * bindProperty instead, so edits reach the model and the model's changes, applyDraft included,
 * reach the widgets. The expected strings are the widgets' own labels and symbol names.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFrame>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "app/ui/settings/ClearableCredentialField.h"
#include "app/ui/settings/ClearableFormField.h"
#include "app/ui/settings/DeepSeekThinkingSettingsView.h"
#include "app/ui/settings/LLMModelInputRow.h"
#include "app/ui/settings/LLMSetupCardViewModel.h"
#include "app/ui/settings/QwenThinkingSettingsView.h"
#include "tests/app/ui/settings/SettingsHarness.h"

using namespace pimo;
using pimo::testing::shown;

namespace {

// A value owned by the test, with its writes counted.
template <class T>
struct Held {
    // Value-initialised, so a Held<bool> starts false and a Held<std::string> empty unless given a
    // value in braces.
    T value{};
    // Counts the setter calls, so a test can tell a write on every keystroke from a single write.
    int writes = 0;

    // Both lambdas capture this, so the Held must outlive every widget given the binding; the
    // third member is passed empty.
    Binding<T> binding() {
        return {[this] { return value; },
                [this](T written) {
                    value = std::move(written);
                    ++writes;
                },
                {}};
    }
};

TEST(LLMFormComponentsTest, TheClearButtonFollowsTheTextAndEmptiesIt) {
    Held<std::string> text;
    // The last argument false keeps a normal echo; the secure field below passes true and gets
    // Password.
    ClearableFormField field(QStringLiteral("模型 ID"), text.binding(), false);
    EXPECT_FALSE(shown(field.clearButton()));
    EXPECT_EQ(field.field().placeholderText(), "模型 ID");
    EXPECT_EQ(field.field().echoMode(), QLineEdit::Normal);

    // A single space is written back at once and shows the button, so the button follows the raw
    // text and not a trimmed one.
    QTest::keyClicks(&field.field(), " ");
    EXPECT_EQ(text.value, " ");
    EXPECT_TRUE(shown(field.clearButton())) << "a space counts";
    EXPECT_EQ(field.clearButton().accessibleName(), "清除");
    EXPECT_EQ(field.clearButton().property("symbolName"), "xmark.circle.fill");

    QTest::keyClick(&field.field(), Qt::Key_Backspace);
    EXPECT_EQ(text.value, "");
    EXPECT_FALSE(shown(field.clearButton())) << "deleted by typing";

    QTest::keyClicks(&field.field(), "abc");
    // Five writes: one for the space, one for the backspace, and one for each of a, b and c.
    EXPECT_EQ(text.writes, 5) << "every keystroke is written back";
    // Clearing empties both the bound value and the line edit, and the button hides again.
    field.clearButton().click();
    EXPECT_EQ(text.value, "");
    EXPECT_EQ(field.field().text(), "");
    EXPECT_FALSE(shown(field.clearButton()));

    // The field starts holding "pw", so the clear button shows before any typing.
    Held<std::string> secret{"pw"};
    ClearableFormField secure(QStringLiteral("密码"), secret.binding(), true);
    EXPECT_EQ(secure.field().echoMode(), QLineEdit::Password);
    EXPECT_EQ(secure.field().text(), "pw");
    EXPECT_TRUE(shown(secure.clearButton()));
}

TEST(LLMFormComponentsTest, TheCredentialFieldMasksUntilShown) {
    Held<std::string> key{"sk-secret"};
    Held<bool> visible;
    // The first binding holds the key text; the second, which starts false, is the visibility
    // flag.
    ClearableCredentialField field(QStringLiteral("API Key（sk-...）"), key.binding(), visible.binding());
    QToolButton& toggle = field.visibilityButton();
    EXPECT_EQ(field.input().field().echoMode(), QLineEdit::Password);
    EXPECT_EQ(toggle.accessibleName(), "显示");
    EXPECT_EQ(toggle.property("symbolName"), "eye");
    EXPECT_TRUE(toggle.toolTip().isEmpty());

    // The click sets the flag, switches the echo to Normal and turns the button into 隐藏 with
    // eye.slash, keeping the text.
    toggle.click();
    EXPECT_TRUE(visible.value);
    EXPECT_EQ(field.input().field().echoMode(), QLineEdit::Normal);
    EXPECT_EQ(field.input().field().text(), "sk-secret") << "the text stays";
    EXPECT_EQ(toggle.accessibleName(), "隐藏");
    EXPECT_EQ(toggle.property("symbolName"), "eye.slash");

    toggle.click();
    EXPECT_FALSE(visible.value);
    EXPECT_EQ(field.input().field().echoMode(), QLineEdit::Password);
    // Masking again leaves the text alone, so the clear button still shows.
    EXPECT_TRUE(shown(field.input().clearButton()));
}

TEST(LLMFormComponentsTest, TheModelRowOffersItsPresetsWhenAsked) {
    Held<std::string> model{"my-model"};
    // The third argument asks for the preset button and divider; the last picks the field's text
    // style, false giving body and true giving subheadline.monospaced.
    LLMModelInputRow row({"deepseek-v4-flash", "deepseek-v4-pro"}, model.binding(), true, QStringLiteral("模型 ID"),
                         false);
    ASSERT_NE(row.presetButton(), nullptr);
    EXPECT_EQ(row.presetButton()->text(), "常用模型");
    EXPECT_EQ(row.presetButton()->accessibleName(), "常用模型");
    EXPECT_EQ(row.presetButton()->property("symbolName"), "chevron.down");
    EXPECT_NE(row.findChild<QFrame*>(QStringLiteral("divider")), nullptr);
    EXPECT_EQ(row.field().field().property("textStyle"), "body");
    const auto actions = row.presetMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "deepseek-v4-flash");

    // Triggering an action replaces the whole id with its text, in the binding and in the field.
    actions[1]->trigger();
    EXPECT_EQ(model.value, "deepseek-v4-pro") << "the whole id is replaced";
    EXPECT_EQ(row.field().field().text(), "deepseek-v4-pro");

    // An empty list removes every action from the menu.
    row.setPresetOptions({});
    EXPECT_TRUE(row.presetMenu()->actions().isEmpty());

    LLMModelInputRow plain({"a"}, model.binding(), false, QStringLiteral("模型 ID"), true);
    EXPECT_EQ(plain.presetButton(), nullptr);
    EXPECT_EQ(plain.findChild<QFrame*>(QStringLiteral("divider")), nullptr);
    EXPECT_EQ(plain.field().field().property("textStyle"), "subheadline.monospaced");
}

TEST(LLMFormComponentsTest, TheEffortPickerShowsOnlyWhileThinkingIsOn) {
    Held<bool> enabled{false};
    // Effort starts at max while thinking is off, so its row stays hidden even though it has a
    // value.
    Held<DeepSeekThinkingEffort> effort{DeepSeekThinkingEffort::max};
    DeepSeekThinkingSettingsView view(enabled.binding(), effort.binding());
    EXPECT_EQ(view.thinkingSwitch().findChild<QLabel*>(QStringLiteral("rowTitle"))->text(), "思考模式");
    EXPECT_FALSE(shown(view.effortRow()));

    view.thinkingSwitch().toggle().click();
    EXPECT_TRUE(enabled.value);
    EXPECT_TRUE(shown(view.effortRow()));
    EXPECT_EQ(view.effortRow().titleLabel().text(), "思考强度");
    QComboBox& picker = view.effortPicker();
    ASSERT_EQ(picker.count(), 2);
    EXPECT_EQ(picker.itemText(0), "高 (high)");
    EXPECT_EQ(picker.itemText(1), "最高 (max)");
    // Selecting the bound effort on display writes nothing back.
    EXPECT_EQ(picker.currentText(), "最高 (max)") << "the current effort is selected";
    EXPECT_EQ(effort.writes, 0);

    // Emitting activated directly, without a click, still writes the effort for index 0.
    picker.activated(0);
    EXPECT_EQ(effort.value, DeepSeekThinkingEffort::high);

    // The Qwen view shares enabled, which is now true, so its switch starts checked and a click
    // writes false.
    QwenThinkingSettingsView qwen(enabled.binding());
    EXPECT_TRUE(qwen.thinkingSwitch().toggle().isChecked());
    qwen.thinkingSwitch().toggle().click();
    EXPECT_FALSE(enabled.value);
    EXPECT_EQ(qwen.findChild<QComboBox*>(), nullptr) << "Qwen has no effort";
}

// Bound to the card model, the rows hand it every edit at once (with its side effects) and show
// every change it makes.
TEST(LLMFormComponentsTest, RowsBoundToTheCardModelFollowIt) {
    pimo::testing::RecordingVendorStore settings;
    LLMSetupCardViewModel card(settings.store);
    using M = LLMSetupCardViewModel;
    // bindProperty joins the card's getter, setter and change signal into one Binding.
    ClearableFormField key(QStringLiteral("API Key"),
                           bindProperty<std::string>(card, &M::apiKey, &M::setApiKey, &M::apiKeyChanged), false);
    QSignalSpy keyChanges(&card, &M::apiKeyChanged);
    QTest::keyClicks(&key.field(), "sk-1");
    EXPECT_EQ(card.apiKey(), "sk-1");
    // Four keystrokes give four setApiKey calls, each announcing a change.
    EXPECT_EQ(keyChanges.count(), 4);

    // A change made on the card reaches the field through apiKeyChanged.
    card.setApiKey("replaced");
    EXPECT_EQ(key.field().text(), "replaced");

    DeepSeekThinkingSettingsView thinking(
        bindProperty<bool>(card, &M::deepSeekThinkingEnabled, &M::setDeepSeekThinkingEnabled,
                           &M::deepSeekThinkingEnabledChanged),
        bindProperty<DeepSeekThinkingEffort>(card, &M::deepSeekThinkingEffort, &M::setDeepSeekThinkingEffort,
                                             &M::deepSeekThinkingEffortChanged));
    // The row shows at once because the card starts with DeepSeek thinking on.
    EXPECT_TRUE(shown(thinking.effortRow()));
    thinking.thinkingSwitch().toggle().click();
    EXPECT_FALSE(card.deepSeekThinkingEnabled());
    // Unlike the typed key, turning thinking off is stored and announced immediately, with a
    // single notification.
    EXPECT_EQ(settings.posted, std::vector<std::string>{"llmConfigDidChange"}) << "stored at once";
    // A draft applied to the card turns thinking back on with max effort, and the switch, row and
    // picker all follow.
    card.applyDraft({LLMVendor::deepseek, "", "m", "", {true, DeepSeekThinkingEffort::max}, {}});
    EXPECT_TRUE(thinking.thinkingSwitch().toggle().isChecked());
    EXPECT_TRUE(shown(thinking.effortRow()));
    EXPECT_EQ(thinking.effortPicker().currentText(), "最高 (max)");
}

}  // namespace
