// The default pen page: loading, editing one kind, unlisted colours and
// restoring the defaults.
#include "measure/vxshapesetpanel.h"

#include "common/maploader.h"
#include "common/vxutils.h"
#include "measure/shapes/vxshapeenv.h"
#include "measure/vxmeasureitem.h"

#include <QComboBox>
#include <QSpinBox>
#include <QTreeWidget>
#include <gtest/gtest.h>

// Builds a VxShapeSetPanel, loads a list of 25 pens into it and compares the panel's own list with
// what its rows show. The fixture makes that list from the defaults and changes rows 5 and 14, so
// a row that ignored the load would show. Edits go through the row's widgets, and the panel must
// write them back to the matching list entry alone. The resources and the language must be set up
// before a panel is built, which SetUp sees to.
static void initIcons()
{
    // The macro declares a function of the global namespace, so it has to be expanded outside the
    // unnamed namespace below.
    Q_INIT_RESOURCE(images);
}

namespace {

bool samePens(const tagShapeProperty& a, const tagShapeProperty& b)
{
    return a.lineWidth == b.lineWidth && a.style == b.style && a.color == b.color;
}

class ShapeSetPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initIcons();
        m_ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
        m_props = defaultShapeProperties();
        m_props[5].lineWidth = 3;
        m_props[5].style = PEN_DOT;
        m_props[14].color = QColor(1, 2, 3); // not a listed colour
    }
    MapLoader m_ml;
    QList<tagShapeProperty> m_props;
};

TEST_F(ShapeSetPanel, LoadingShowsThePensAndWritesNothingBack)
{
    VxShapeSetPanel page;
    ASSERT_EQ(page.m_pTree->topLevelItemCount(), 25);
    EXPECT_EQ(page.m_pTree->topLevelItem(23)->text(0), typeToStringFull(SHAPE_SCALEBAR));
    EXPECT_EQ(page.rowItem(0)->getColor(), QColor(Qt::red)) << "before any load";

    page.setProps(m_props);
    ASSERT_EQ(page.m_listProps.size(), 25);
    for (int i = 0; i < 25; ++i)
        EXPECT_TRUE(samePens(page.m_listProps.at(i), m_props.at(i))) << i;
    EXPECT_EQ(page.rowItem(5)->getWidth(), 3);
    EXPECT_EQ(page.rowItem(5)->getStyle(), PEN_DOT);
    EXPECT_EQ(page.rowItem(1)->getColor(), QColor("darkred"));
    // The unlisted colour shows as the first one, the list keeps it.
    EXPECT_EQ(page.rowItem(14)->getColor(), QColor(Qt::red));
    EXPECT_EQ(page.m_listProps.at(14).color, QColor(1, 2, 3));
    // Rows run from 0 to 24, so 25 is the first index past the end and must give null.
    EXPECT_EQ(page.rowItem(25), nullptr);
}

TEST_F(ShapeSetPanel, AnEditChangesOnlyItsKind)
{
    VxShapeSetPanel page;
    page.setProps(m_props);
    // The style of row 14: the row's shown colour is written with it.
    static_cast<QComboBox*>(page.rowItem(14)->m_pStyleItem->widget())->setCurrentIndex(PEN_DASH);
    EXPECT_EQ(page.m_listProps.at(14).style, PEN_DASH);
    EXPECT_EQ(page.m_listProps.at(14).color, QColor(Qt::red));

    for (int kind : {23, 24}) {
        // Index 15 of the colour box must come back from the list as blue.
        static_cast<QComboBox*>(page.rowItem(kind)->m_pColorItem->widget())->setCurrentIndex(15);
        static_cast<QSpinBox*>(page.rowItem(kind)->m_pWidthItem->widget())->setValue(8);
    }
    for (int i = 0; i < 25; ++i) {
        // Leaves out the three edited rows, 14, 23 and 24; the other 22 must still equal what was
        // loaded.
        if (i == 14 || i >= 23)
            continue;
        EXPECT_TRUE(samePens(page.m_listProps.at(i), m_props.at(i))) << i;
    }
    EXPECT_EQ(page.m_listProps.at(23).color, QColor("blue"));
    EXPECT_EQ(page.m_listProps.at(24).lineWidth, 8);
}

TEST_F(ShapeSetPanel, DefaultsRestoreEveryKindsPen)
{
    VxShapeSetPanel page;
    page.setProps(m_props);
    // Rows 5 and 14 differ from the defaults at this point, so the loop below proves a real
    // change.
    page.onDefBtnClicked();
    ASSERT_EQ(page.m_listProps.size(), 25);
    for (int i = 0; i < 25; ++i) {
        const tagShapeProperty& p = page.m_listProps.at(i);
        EXPECT_EQ(p.lineWidth, 0) << i;
        EXPECT_EQ(p.style, PEN_SOLID) << i;
        EXPECT_EQ(p.color, getDefColor(eShapeType(i))) << i;
        EXPECT_EQ(page.rowItem(i)->getWidth(), 0) << i;
        EXPECT_EQ(page.rowItem(i)->getStyle(), PEN_SOLID) << i;
        EXPECT_EQ(page.rowItem(i)->getColor(), getDefColor(eShapeType(i))) << i;
    }
}

} // namespace
