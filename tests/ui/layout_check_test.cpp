// The layout check on small windows built to show each fault it must find, and the arrangements it must
// let pass (a popup over the page, a scrolled list, a background under text, an elided line).

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "layout_check.h"
#include "presentation/widgets/elided_label.h"

namespace tolvane::test {
namespace {

const QString kLong = QStringLiteral("A sentence long enough to need more than one short line");

// `build` fills a window that is 400 by 300 and not yet shown. A case passes only with exactly the
// one fault named, or with none where `fault` is empty.
struct LayoutCase {
  const char* name;
  std::function<void(QWidget& window)> build;
  const char* fault;  // the start of the one fault expected; empty for none
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LayoutCase; a failing case is then printed by its name instead of its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// The parent owns the label; it is returned so that a case can go on to style or raise it.
QLabel* label(const QString& text, QWidget* parent, QRect geometry, bool wrap = false) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(wrap);
  l->setGeometry(geometry);
  return l;
}

const LayoutCase kCases[] = {
    {"fitting label", [](QWidget& w) { label("Sign in", &w, {10, 10, 200, 30}); }, ""},
    {"label narrower than its text", [](QWidget& w) { label(kLong, &w, {10, 10, 60, 30}); }, "clipped text"},
    {"wrapped label with room for its lines", [](QWidget& w) { label(kLong, &w, {10, 10, 120, 200}, true); }, ""},
    {"wrapped label one line high", [](QWidget& w) { label(kLong, &w, {10, 10, 120, 20}, true); }, "clipped text"},
    {"label whose padding leaves too little room",
     [](QWidget& w) { label("Sign in", &w, {10, 10, 60, 30})->setStyleSheet("padding: 0 12px;"); }, "clipped text"},
    {"elided line narrower than its text",
     [](QWidget& w) { (new ElidedLabel(kLong, 1, &w))->setGeometry(10, 10, 80, 30); }, ""},
    {"elided line lower than a line",
     [](QWidget& w) { (new ElidedLabel(kLong, 1, &w))->setGeometry(10, 10, 80, 6); }, "clipped text"},
    {"button narrower than its caption",
     [](QWidget& w) { (new QPushButton("Add another account", &w))->setGeometry(10, 10, 50, 40); }, "clipped text"},
    {"text field lower than its text",
     [](QWidget& w) { (new QLineEdit("ann@example.com", &w))->setGeometry(10, 10, 200, 8); }, "clipped text"},
    {"overlapping siblings",
     [](QWidget& w) {
       (new QPushButton("Refresh", &w))->setGeometry(10, 10, 120, 40);
       (new QPushButton("Log out", &w))->setGeometry(100, 30, 120, 40);
     },
     "overlap"},
    {"overlapping controls of different containers",
     [](QWidget& w) {
       auto* a = new QWidget(&w);
       a->setGeometry(0, 0, 200, 100);
       auto* b = new QWidget(&w);
       b->setGeometry(0, 80, 200, 100);
       // In the window, Email covers y 70 to 94 and Password y 80 to 104, so they cross although
       // each lies inside its own parent.
       label("Email", a, {10, 70, 100, 25});
       label("Password", b, {10, 0, 100, 25});
     },
     "overlap"},
    {"label hanging out of its container",
     [](QWidget& w) {
       auto* card = new QWidget(&w);
       card->setGeometry(10, 10, 100, 100);
       // The card ends at x 109, while the label runs from 70 to 149 in the window.
       label("Sign in", card, {60, 10, 80, 30});
     },
     "cut off"},
    {"label hanging out of the window", [](QWidget& w) { label("Sign in", &w, {380, 10, 80, 30}); }, "cut off"},
    {"background filling its parent behind a label",
     [](QWidget& w) {
       (new QWidget(&w))->setGeometry(w.rect());
       // The widget behind has the window's exact rectangle and no children, so it counts as
       // background; as a control it would overlap the label.
       label("Sign in", &w, {10, 10, 100, 30})->raise();
     },
     ""},
    {"popup placed over the laid-out page",
     [](QWidget& w) {
       auto* page = new QVBoxLayout(&w);
       page->addWidget(new QLineEdit("ann@example.com"));
       page->addWidget(new QPushButton("Log in"));
       // The page's layout does not hold the popup, so its labels get a layer of their own and may
       // cross the field and button beneath.
       auto* popup = new QWidget(&w);
       popup->setGeometry(0, 0, 300, 200);
       label("ann@example.com", popup, {10, 10, 200, 30});
       label("sam@example.com", popup, {10, 50, 200, 30});
       popup->raise();
     },
     ""},
    {"list scrolled past its viewport",
     [](QWidget& w) {
       auto* area = new QScrollArea(&w);
       area->setGeometry(0, 0, 300, 100);
       // Made without a parent because setWidget() hands it to the scroll area.
       auto* list = new QWidget;
       auto* rows = new QVBoxLayout(list);
       for (int i = 0; i < 12; ++i) rows->addWidget(new QLabel(QStringLiteral("Row %1").arg(i)));
       area->setWidget(list);
       area->setWidgetResizable(true);
     },
     ""},
};

class LayoutCheck : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutCheck, FindsTheFaultItShows) {
  const LayoutCase& c = GetParam();
  QWidget window;
  window.resize(400, 300);
  c.build(window);
  // Child visibility and laid-out positions are only settled once the window is shown, so the
  // check waits for that.
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QStringList faults = layoutFaults(window);
  if (QString(c.fault).isEmpty()) {
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
  } else {
    // Stops here on any other count, since the next line reads faults[0]. A case that sets off a
    // second fault fails too.
    ASSERT_EQ(faults.size(), 1) << faults.join("\n").toStdString();
    EXPECT_TRUE(faults[0].startsWith(c.fault)) << faults[0].toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutCheck, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace tolvane::test
