// The trigger options dialog: its pages, the show modes, the line settings
// that follow the chosen line and output mode, and what accepting keeps.
#include "common/vxsavepanel.h"
#include "common/maploader.h"
#include "panels/vxtriggeroptiondlg.h"
#include "tests/support/freshsettings.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

// The settings and the text map are built anew for each test, and SetUp loads the English texts
// before the body runs. Expected labels can then be looked up by key through ml.
class TriggerOptionTest : public ::testing::Test
{
protected:
    FreshSettings settings;
    MapLoader ml;
    void SetUp() override { ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en")); }

    // Zeroes all sixteen entries first, then gives eight of them values that differ from each
    // other, so a value taken from the wrong index shows. Index 0 stays 0, which opens the dialog
    // on the first line.
    static IOParam numbered()
    {
        IOParam p;
        for (int i = 0; i < 16; ++i)
            p[i] = 0;
        p[2] = 77;
        p[5] = 1500;
        p[6] = 2500;
        p[7] = 30;
        p[10] = 40;
        p[11] = 50;
        p[12] = 9;
        p[14] = 12;
        return p;
    }
};

} // namespace

TEST_F(TriggerOptionTest, PagesFollowTheCamerasLines)
{
    VxTriggerOptionDlg dlg(nullptr);
    ASSERT_EQ(dlg.m_pTabWidget->count(), 2);
    dlg.setIOSupp(false);
    ASSERT_EQ(dlg.m_pTabWidget->count(), 1);
    EXPECT_EQ(dlg.m_pTabWidget->tabText(0), ml.value("ids_seqopt"));
    // The page taken out before has to come back as the same widget in second place, not as a new
    // one.
    dlg.setIOSupp(true);
    ASSERT_EQ(dlg.m_pTabWidget->count(), 2);
    EXPECT_EQ(dlg.m_pTabWidget->widget(1), dlg.m_pIOPage);
    EXPECT_EQ(dlg.m_pTabWidget->tabText(1), ml.value("ids_ioctrl"));
}

TEST_F(TriggerOptionTest, SaveRulesOnlyForSavingToDisk)
{
    VxTriggerOptionDlg dlg(nullptr);
    for (int mode : {0, 1, 2}) {
        dlg.m_pModeGroup->button(mode)->click();
        EXPECT_EQ(dlg.m_iShowMode, mode);
        EXPECT_EQ(dlg.m_pSavePanel->isEnabled(), mode == 2);
    }
    for (int damaged : {7, -1, 3}) {
        // Starting from mode 2 leaves the save panel enabled, so the fallback has something to
        // undo. Modes run from 0 to 2; 3 is the first value past the end and -1 the one before the
        // start.
        dlg.setTriggerShowMode(2);
        dlg.setTriggerShowMode(damaged);
        EXPECT_EQ(dlg.m_iShowMode, TSM_SHOW_LIVE) << damaged;
        EXPECT_EQ(dlg.m_pModeGroup->checkedButton(), dlg.m_pModeGroup->button(0)) << damaged;
        EXPECT_FALSE(dlg.m_pSavePanel->isEnabled()) << damaged;
    }
}

TEST_F(TriggerOptionTest, LineAndOutputModeDecideTheControls)
{
    VxTriggerOptionDlg dlg(nullptr);
    dlg.setIOParam(numbered());
    EXPECT_EQ(dlg.m_pSbDebounce->value(), 1500);

    dlg.m_pCbLine->setCurrentIndex(2); // GPIO
    EXPECT_EQ(dlg.m_pLbFormat->text(), QStringLiteral("TTL"));
    EXPECT_EQ(dlg.m_pCbInverter->currentText(), ml.value("ids_yes"));
    EXPECT_TRUE(dlg.m_pCbGpioMode->isEnabled());
    // Each input line has its own debounce entry: the box switches from index 5 (1500) to index 6
    // (2500) when the line does.
    EXPECT_EQ(dlg.m_pSbDebounce->value(), 2500);

    dlg.m_pCbLine->setCurrentIndex(1); // isolated output
    EXPECT_FALSE(dlg.m_pSbDebounce->isEnabled());
    EXPECT_FALSE(dlg.m_pCbInputAct->isEnabled());
    EXPECT_FALSE(dlg.m_pSbTrigDelay->isEnabled());
    EXPECT_TRUE(dlg.m_pCbInverter->isEnabled());
    EXPECT_TRUE(dlg.m_pCbOutputMode->isEnabled());

    dlg.m_pCbOutputMode->setCurrentIndex(2); // strobe
    EXPECT_TRUE(dlg.m_pCbStrobeMode->isEnabled());
    EXPECT_TRUE(dlg.m_pSbStrobeDelay->isEnabled());
    EXPECT_TRUE(dlg.m_pSbStrobeDuration->isEnabled());
    EXPECT_FALSE(dlg.m_pSbUserValue->isEnabled());
    dlg.m_pCbOutputMode->setCurrentIndex(3); // user value
    EXPECT_FALSE(dlg.m_pCbStrobeMode->isEnabled());
    EXPECT_TRUE(dlg.m_pSbUserValue->isEnabled());

    // The output line stores no debouncer; index 2 stays as handed in.
    dlg.onAccept();
    // Accepting writes the chosen line to index 0 and the output mode to index 8, while both
    // debounce entries keep what they held although the box was on a line without one.
    EXPECT_EQ(dlg.m_ioParam[0], 1);
    EXPECT_EQ(dlg.m_ioParam[2], 77);
    EXPECT_EQ(dlg.m_ioParam[5], 1500);
    EXPECT_EQ(dlg.m_ioParam[6], 2500);
    EXPECT_EQ(dlg.m_ioParam[8], 3);
    EXPECT_EQ(dlg.m_ioParam[14], 12);

    dlg.m_pCbLine->setCurrentIndex(0);
    EXPECT_EQ(dlg.m_pLbFormat->text(), ml.value("ids_ioctrloc"));
    EXPECT_EQ(dlg.m_pCbInverter->currentText(), ml.value("ids_no"));
    EXPECT_EQ(dlg.m_pSbDebounce->value(), 1500);
}

TEST_F(TriggerOptionTest, ReopeningOnTheGpioLineKeepsItsDebouncer)
{
    VxTriggerOptionDlg dlg(nullptr);
    dlg.setIOParam(numbered());
    dlg.m_pCbLine->setCurrentIndex(2);
    dlg.m_pSbDebounce->setValue(3000);
    dlg.onAccept();
    const IOParam kept = dlg.m_ioParam;
    EXPECT_EQ(kept[6], 3000);
    // Index 0 now names the GPIO line, so the box must be filled from index 6. Filled from index 5
    // it would show 1500, and the second accept would write that over the stored 3000.
    dlg.setIOParam(kept); // the next opening
    EXPECT_EQ(dlg.m_pSbDebounce->value(), 3000);
    dlg.onAccept();
    EXPECT_EQ(dlg.m_ioParam[6], 3000);
    EXPECT_EQ(dlg.m_ioParam[5], 1500);

    QSignalSpy reset(&dlg, &VxTriggerOptionDlg::counterReset);
    dlg.m_pBtnCounterReset->click();
    EXPECT_EQ(reset.count(), 1);
}
