#include "presentation/navigation/overlay.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include "support/started.h"
#include "support/test_environment.h"

using namespace tolvane;

namespace {

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(800, 600);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    page = new QWidget(&window);
    layout->addWidget(page);
    button = new QPushButton("behind", page);
    button->setGeometry(350, 280, 100, 40);
    QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    owned = std::make_unique<Overlay>(&window, page);
  }

  QWidget window;
  QWidget* page = nullptr;
  QPushButton* button = nullptr;
  int clicks = 0;
  std::unique_ptr<Overlay> owned;
};

QWidget* sized(int w, int h) {
  auto* label = new QLabel("entry");
  label->setFixedSize(w, h);
  return label;
}

}  // namespace

TEST_F(OverlayTest, HandlesCloseTheirOwnEntryInAnyOrder) {
  OverlayHandle toast = owned->insert(sized(300, 60), {.placement = OverlayPlacement::TopCentre, .maxWidth = 400});
  OverlayHandle dialog = owned->showDialog(sized(200, 100));
  OverlayHandle loading = owned->insert(sized(64, 64), {.modal = true});
  EXPECT_EQ(owned->openCount(), 3);
  dialog.close(42);
  EXPECT_FALSE(dialog.isOpen());
  EXPECT_TRUE(toast.isOpen());
  EXPECT_TRUE(loading.isOpen());
  EXPECT_EQ(dialog.closed().result().toInt(), 42);
  dialog.close(7);  // a second close changes nothing
  EXPECT_EQ(dialog.closed().result().toInt(), 42);
  loading.close();
  toast.close();
  EXPECT_EQ(owned->openCount(), 0);
}

TEST_F(OverlayTest, ClosedCanBeAwaited) {
  OverlayHandle dialog = owned->showDialog(sized(200, 100));
  auto closed = test::start(dialog.closed());
  dialog.close(QStringLiteral("ok"));
  ASSERT_TRUE(test::waitUntil([&] { return closed->done; }));
  EXPECT_EQ(closed->value->toString(), "ok");
}

TEST_F(OverlayTest, ModalBarrierKeepsClicksFromThePageBehind) {
  OverlayHandle loading = owned->insert(sized(64, 64), {.placement = OverlayPlacement::Centre, .modal = true});
  QTest::mouseClick(window.childAt(370, 290), Qt::LeftButton);
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(loading.isOpen());  // not dismissible
  loading.close();
  QTest::mouseClick(window.childAt(370, 290), Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

TEST_F(OverlayTest, SheetClosesOnBarrierTapWithoutResult) {
  OverlayHandle sheet = owned->showSheet(sized(800, 120));
  EXPECT_EQ(sheet.content()->geometry().bottom(), 599);
  QTest::mouseClick(window.childAt(10, 10), Qt::LeftButton);
  EXPECT_FALSE(sheet.isOpen());
  EXPECT_FALSE(sheet.closed().result().isValid());
}

// A press that the sheet's own parts leave unhandled (a label, an empty stretch) is not a tap outside; Escape
// dismisses what a tap outside would, and only that.
TEST_F(OverlayTest, ClicksInsideASheetKeepItAndEscapeDismissesIt) {
  OverlayHandle sheet = owned->showSheet(sized(800, 120));
  QTest::mouseClick(sheet.content(), Qt::LeftButton);
  EXPECT_TRUE(sheet.isOpen());
  QTest::keyClick(sheet.content(), Qt::Key_Escape);
  EXPECT_FALSE(sheet.isOpen());

  OverlayHandle dialog = owned->showDialog(sized(200, 100));
  QTest::keyClick(dialog.content(), Qt::Key_Escape);
  EXPECT_TRUE(dialog.isOpen());  // not dismissible
  dialog.close();
}

// A page's own Escape (its back shortcut) waits while a sheet is over it, and focus left on that page does not
// make the sheet deaf to Escape.
TEST_F(OverlayTest, EscapeClosesTheSheetBeforeThePageBehindSeesIt) {
  int pageBacks = 0;
  auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), page);
  QObject::connect(back, &QShortcut::activated, [&] { ++pageBacks; });
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  OverlayHandle sheet = owned->showSheet(sized(800, 120));
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Escape);
  EXPECT_FALSE(sheet.isOpen());
  EXPECT_EQ(pageBacks, 0);

  OverlayHandle dialog = owned->showDialog(sized(200, 100));
  QTest::keyClick(button, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isOpen()) << "not dismissible";
  EXPECT_EQ(pageBacks, 0) << "and still not the page's";
  dialog.close();

  QTest::keyClick(button, Qt::Key_Escape);
  EXPECT_EQ(pageBacks, 1) << "with nothing over it the page has its Escape again";
}

TEST_F(OverlayTest, TopCentreEntryIsCentredAndBounded) {
  QWidget* card = sized(300, 60);
  card->setMinimumWidth(0);
  OverlayHandle toast = owned->insert(
      card, {.placement = OverlayPlacement::TopCentre, .maxWidth = 400, .margins = QMargins(16, 4, 16, 0)});
  const QRect g = toast.content()->geometry();
  EXPECT_EQ(g.top(), 4);
  EXPECT_LE(g.width(), 400);
  EXPECT_NEAR(g.center().x(), 400, 1);
  window.resize(300, 600);
  QCoreApplication::processEvents();
  EXPECT_LE(toast.content()->geometry().width(), 300 - 32);
}

// A sheet whose size hint is below its own minimum height stands on the window's bottom edge at that
// minimum: placed by the hint it would keep its minimum and run past the edge, its last button cut.
TEST_F(OverlayTest, ASheetKeepsItsMinimumHeightAboveTheBottomEdge) {
  auto* sheet = new QWidget;
  auto* column = new QVBoxLayout(sheet);
  column->addWidget(new QLabel("lines"));
  column->addWidget(new QPushButton("Select Line"));
  sheet->setMinimumHeight(360);
  ASSERT_LT(sheet->sizeHint().height(), 360);
  OverlayHandle handle = owned->showSheet(sheet);
  QCoreApplication::processEvents();
  const QRect g = handle.content()->geometry();
  EXPECT_EQ(g.height(), 360);
  EXPECT_EQ(g.bottom(), window.height() - 1);
  handle.close();
}

// A dialog whose hint is narrower than its own minimum (a wrapped text's hint, a fixed least width) is centred
// at the width it takes, not at its hint's and then widened to the right.
TEST_F(OverlayTest, ADialogNarrowerInItsHintThanItsMinimumIsCentred) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  auto* text = new QLabel("Remove the greeting that callers hear when you cannot answer?");
  text->setWordWrap(true);
  column->addWidget(text);
  column->addWidget(new QPushButton("Remove"));
  box->setMinimumWidth(text->sizeHint().width() + 120);
  ASSERT_LT(box->sizeHint().width(), box->minimumWidth());
  OverlayHandle handle = owned->showDialog(box, true);
  QCoreApplication::processEvents();
  const QRect g = handle.content()->geometry();
  EXPECT_EQ(g.width(), box->minimumWidth());
  EXPECT_NEAR(g.center().x(), window.width() / 2, 1);
  EXPECT_NEAR(g.center().y(), window.height() / 2, 1);
  handle.close();
}

TEST_F(OverlayTest, AnchoredEntryFollowsItsAnchorAndReportsOutsideTaps) {
  auto* field = new QLabel("field", page);
  field->setGeometry(100, 50, 250, 30);
  field->show();
  int outside = 0;
  auto* list = sized(10, 80);
  list->setMinimumSize(0, 0);
  list->setMaximumSize(QWIDGETSIZE_MAX, 240);
  OverlayHandle popup = owned->insert(list, {.placement = OverlayPlacement::Anchored,
                                             .anchor = field,
                                             .anchorOffset = QPoint(0, 6),
                                             .onOutsideTap = [&] { ++outside; }});
  EXPECT_EQ(list->geometry().topLeft(), QPoint(100, 86));
  EXPECT_EQ(list->width(), 250);
  field->move(120, 70);
  EXPECT_EQ(list->geometry().topLeft(), QPoint(120, 106));
  QTest::mouseClick(list, Qt::LeftButton);
  EXPECT_EQ(outside, 0);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_GE(outside, 1);
  field->hide();
  EXPECT_FALSE(list->isVisible());
  popup.close();
}
