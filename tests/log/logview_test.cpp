// The log viewer's window: each line with the time it arrived in a column of its own, the line
// itself as it was sent (markup is text), the oldest lines dropped beyond the limit.

#include "tools/logview/log_view.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

TEST(LogView, EachLineHasItsArrivalTimeInAColumnOfItsOwn)
{
    LogView view(3);
    EXPECT_EQ(view.headerItem()->text(0), "Zeit");
    EXPECT_EQ(view.headerItem()->text(2), "Meldung");
    const QDateTime t0(QDate(2026, 12, 13), QTime(9, 5, 7, 42));
    view.AddLine(0, QStringLiteral("Ostiv4 : Start"), t0);
    view.AddLine(2, QStringLiteral("<b>Fehler 1: kaputt</b>"), t0.addMSecs(1500));
    ASSERT_EQ(view.topLevelItemCount(), 2);
    EXPECT_EQ(view.topLevelItem(0)->text(0), "09:05:07.042");
    EXPECT_EQ(view.topLevelItem(0)->text(2), "Ostiv4 : Start");
    EXPECT_EQ(view.topLevelItem(1)->text(0), "09:05:08.542");
    EXPECT_EQ(view.topLevelItem(1)->text(1), "Fehler");
    EXPECT_EQ(view.topLevelItem(1)->text(2), "<b>Fehler 1: kaputt</b>") << "the line unchanged";
    EXPECT_NE(view.topLevelItem(0)->foreground(2).color(),
              view.topLevelItem(1)->foreground(2).color());

    view.AddLine(1, QStringLiteral("drei"), t0.addSecs(2));
    view.AddLine(1, QStringLiteral("vier"), t0.addSecs(3));
    ASSERT_EQ(view.topLevelItemCount(), 3) << "the limit";
    EXPECT_EQ(view.topLevelItem(0)->text(2), "<b>Fehler 1: kaputt</b>") << "the oldest went";
    EXPECT_EQ(view.topLevelItem(2)->text(2), "vier");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
