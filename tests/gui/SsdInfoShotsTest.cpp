// Pictures of the SSD Info dialog's four pages after real actions on a formatted simulated
// drive, for people to look at. tests/gui/ssdinfo-shots.sh runs this under Xvfb with
// NALOR_SSDINFO_SHOTS naming the folder.
#include <QTest>
#include <cstdlib>

#include "SsdInfoRig.h"
#include "gui/AnalysisPage.h"
#include "gui/BasicInfoPage.h"
#include "gui/FlashDataPage.h"

namespace nalor::testing {
namespace {

bool Shoot(gui::SsdInfoDialog& dialog, int tab, const QString& file) {
    dialog.tabs()->setCurrentIndex(tab);
    QTest::qWait(300);
    return dialog.grab().save(file);
}

TEST(SsdInfoShots, FourPagesAfterTheirActions) {
    const char* folder = std::getenv("NALOR_SSDINFO_SHOTS");
    if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "pictures are made by tests/gui/ssdinfo-shots.sh";
    const QString dir = QString::fromLocal8Bit(folder);
    SsdInfoRig s;
    s.open(1, true);
    gui::SsdInfoDialog& d = *s.dialog;
    d.resize(1100, 720);

    gui::BasicInfoPage* basic = d.basicInfoPage();
    ASSERT_TRUE(s.run([&] { basic->button(1)->click(); }));
    EXPECT_TRUE(Shoot(d, 0, dir + "/ssd-info-basic.png"));
    ASSERT_TRUE(s.run([&] { d.eraseCountPage()->analysisButton()->click(); }));
    EXPECT_TRUE(Shoot(d, 1, dir + "/ssd-info-erase-count.png"));
    ASSERT_TRUE(s.run([&] { d.badBlockInfoPage()->analysisButton()->click(); }));
    EXPECT_TRUE(Shoot(d, 2, dir + "/ssd-info-bad-block.png"));

    gui::FlashDataPage* f = d.flashDataPage();
    f->field(gui::FlashDataPage::BlockField)->setText("200");
    f->field(gui::FlashDataPage::PageField)->setText("3");
    f->fillPattern(0);
    ASSERT_TRUE(s.run([&] { f->button(gui::FlashDataPage::WriteButton)->click(); }));
    ASSERT_TRUE(s.run([&] { f->button(gui::FlashDataPage::ReadButton)->click(); }));
    // Two edited bytes show in the "differs" colour.
    f->editByte(0x12, 0xEE);
    f->editByte(0x25, 0x00);
    EXPECT_TRUE(Shoot(d, 3, dir + "/ssd-info-flash-data.png"));
}

}  // namespace
}  // namespace nalor::testing
