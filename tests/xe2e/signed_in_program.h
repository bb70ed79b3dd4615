#pragma once

// The fixture of the cases that use the real program as Avery: the stage started, the doubles seeded where a
// case needs more than the demo, and Avery signed in through the sign-in screen. Evidence of a failed step is
// saved under the case's own prefix.

#include <gtest/gtest.h>

#include <QList>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QString>

#include <functional>
#include <string>
#include <utility>

#include "program_stage.h"
#include "support/test_environment.h"

namespace tolvane::test {

class SignedInProgram : public ::testing::Test {
 protected:
  static constexpr int kPatienceMs = 60000;
  // The program's accent (primary buttons, switches that are on, progress) and the panels' fill (sheets,
  // cards, the settings' sections).
  static constexpr QRgb kAccent = 0xD74127;
  static constexpr QRgb kPanel = 0x1B2D40;

  // `evidencePrefix` names the screenshots of a failed start or sign-in ("fax_" gives "fax_start").
  explicit SignedInProgram(std::string evidencePrefix) : prefix_(std::move(evidencePrefix)) {}

  void SetUp() override {
    const QString failure = stage.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString() << "\n" << evidence(prefix_ + "start");
    seed();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(stage.signIn()) << evidence(prefix_ + "sign_in");
    // The account registers before home is built and shown; a slow build (the sanitizer's) may still show the
    // sign-in screen, at rest, for seconds after, and a case's first click would land on it.
    ASSERT_TRUE(eventually([&] { return !stage.homeTabs().isEmpty(); })) << evidence(prefix_ + "no_home");
    // Home slides in over the sign-in screen with its tab strip already drawn: a click during the slide is
    // lost, and what is read off the screen meanwhile (an open tab's pill) stands where it does not belong.
    stage.screenAtRest();
  }
  // What a case puts into the doubles before Avery signs in.
  virtual void seed() {}

  static bool eventually(const std::function<bool()>& done) { return waitUntil(done, kPatienceMs); }
  std::string evidence(const std::string& name) { return stage.evidence(QString::fromStdString(name)).toStdString(); }
  // A picture of a screen as the case shows it, kept beside the failures' evidence under the case's prefix
  // and "shot_" ("fax_" gives "fax_shot_<name>").
  void picture(const char* name) {
    stage.evidence(QString::fromStdString(prefix_) + QStringLiteral("shot_") + QLatin1String(name));
  }
  QRect window() const { return stage.clientArea().value_or(QRect()); }
  // A point of the main window, from its top left corner (negative: from its right or bottom edge).
  QPoint at(int x, int y) const {
    const QRect w = window();
    return {x >= 0 ? w.left() + x : w.right() + x, y >= 0 ? w.top() + y : w.bottom() + y};
  }
  // The requests of `method` to `path` the backend double received, in the order sent.
  QList<Json> sent(const char* method, const QString& path) {
    QList<Json> found;
    for (const Json& r : stage.backend.requestsTo(path))
      if (r.value("method", "") == method) found << r;
    return found;
  }

  // Opens the shell's tab `offset` from the middle of its bottom bar (five tabs, 110 apart); false when its
  // pill never showed.
  bool openShellTab(int offset) { return stage.openShellTab(offset); }

  ProgramStage stage;

 private:
  std::string prefix_;
};

}  // namespace tolvane::test
