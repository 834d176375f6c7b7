#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "ecu/LangText.h"
#include "ui/ControlId.h"
#include "ui/LangControls.h"

namespace {

class LangControls : public CAppTest {
  protected:
    LangControls() {
        for (QWidget* w :
             {static_cast<QWidget*>(label), static_cast<QWidget*>(group), static_cast<QWidget*>(button)})
            w->setParent(&window);
        CControlId::Set(label, 10);
        CControlId::Set(group, 11);
        CControlId::Set(button, 12);
        // A page inside the window has controls of its own, with ids that may repeat.
        CControlId::MarkDialog(page);
        page->setParent(&window);
        auto* inner = new QLabel("inner", page);
        CControlId::Set(inner, 13);
    }
    ~LangControls() override { CLangText::SetLanguage(CLangText::kChinese); }
    QWidget window;
    QLabel* label = new QLabel("?");
    QGroupBox* group = new QGroupBox("?");
    QPushButton* button = new QPushButton("?");
    QWidget* page = new QWidget;
};

TEST_F(LangControls, TableAppliesInOrderAndSkipsMissingControls) {
    const ControlText table[] = {{999, 1}, {10, 63}, {11, 94}, {13, 1}, {12, 58}};
    CLangText::SetLanguage(CLangText::kEnglish);
    CLangControls::ApplyControlTexts(&window, table, 5);
    EXPECT_EQ(label->text(), "State:");
    EXPECT_EQ(CControlId::Find(&window, 10), label);
    EXPECT_EQ(group->title(), "MainPump");
    EXPECT_EQ(CLangControls::GetCaption(button), "RPM vs EGT&Thrust&Pump"); // '&' is no shortcut mark
    EXPECT_EQ(CControlId::Find(&window, 13), nullptr); // the page's own control is not the window's
    // Nor are the controls of a dialog the window owns.
    QDialog owned(&window);
    auto* dialogLabel = new QLabel("d", &owned);
    CControlId::Set(dialogLabel, 99);
    EXPECT_EQ(CControlId::Find(&window, 99), nullptr);
    EXPECT_EQ(CControlId::Find(&owned, 99), dialogLabel);
    CLangText::SetLanguage(CLangText::kChinese);
    CLangControls::ApplyControlTexts(&window, table, 5);
    EXPECT_EQ(label->text(), QString::fromUtf8("状态:"));
    EXPECT_EQ(group->title(), QString::fromUtf8("主油泵："));
}

TEST_F(LangControls, SingleCaptionAndUnknownIds) {
    CLangText::SetLanguage(CLangText::kEnglish);
    CLangControls::SetControlText(&window, 10, 47);
    EXPECT_EQ(label->text(), "MIN");
    CLangControls::SetControlText(&window, 10, 329); // not in the table: empty caption
    EXPECT_EQ(label->text(), "");
    CLangControls::SetControlText(&window, 4242, 46); // no such control: nothing happens
    EXPECT_EQ(group->title(), "?");
    CLangControls::SetControlText(&window, 12, 20);
    EXPECT_EQ(button->text(), "?");
}

} // namespace
