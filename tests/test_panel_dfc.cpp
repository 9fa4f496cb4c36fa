// The dark-field panel on its own: its controls, texts and signals.
#include "common/maploader.h"
#include "panels/vxdfcpanel.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {
struct DfcPanelTest : ::testing::Test {
    MapLoader ml;
    void SetUp() override { ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en")); }
};
} // namespace

TEST_F(DfcPanelTest, StartsReadyForACaptureOfTenFrames)
{
    VxDfcPanel panel(nullptr);
    EXPECT_EQ(panel.getCurrentNums(), 10);
    EXPECT_EQ(panel.m_pSpinNum->minimum(), 1);
    EXPECT_EQ(panel.m_pSpinNum->maximum(), 99);
    EXPECT_EQ(panel.m_pBtnCapture->text(), QStringLiteral("Capture"));
    EXPECT_TRUE(panel.m_pLabelProgress->text().isEmpty());
    EXPECT_FALSE(panel.m_pCheckEnable->isEnabled());
    EXPECT_FALSE(panel.m_pCheckEnable->isChecked());
    panel.m_pSpinNum->setValue(150);
    EXPECT_EQ(panel.getCurrentNums(), 99);

    QSignalSpy clicked(&panel, &VxDfcPanel::clickedDfcCapture);
    panel.m_pBtnCapture->click();
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(DfcPanelTest, EnableBoxReportsEveryChangeAndOnlyChanges)
{
    VxDfcPanel panel(nullptr);
    QSignalSpy status(&panel, &VxDfcPanel::dfcStatusChanged);
    // A disabled box is still set from the program, and reports it.
    panel.setCheckBoxChecked(true);
    ASSERT_EQ(status.count(), 1);
    EXPECT_TRUE(status.at(0).at(0).toBool());
    panel.setCheckBoxChecked(true);
    EXPECT_EQ(status.count(), 1);
    // The user cannot tick it while it is disabled.
    panel.m_pCheckEnable->click();
    EXPECT_TRUE(panel.m_pCheckEnable->isChecked());
    panel.setCheckBoxEnabled(true);
    panel.m_pCheckEnable->click();
    ASSERT_EQ(status.count(), 2);
    EXPECT_FALSE(status.at(1).at(0).toBool());

    // The capture controls switch together and leave the box alone.
    panel.enableDfc(false);
    EXPECT_FALSE(panel.m_pBtnCapture->isEnabled());
    EXPECT_FALSE(panel.m_pSpinNum->isEnabled());
    EXPECT_TRUE(panel.m_pCheckEnable->isEnabled());
}
