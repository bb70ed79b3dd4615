#pragma once

// The card that says why SMS sending is blocked: a warning icon beside "SMS sending unavailable" over the
// reason, tinted with the warning red.

#include <QMargins>
#include <QWidget>

class QLabel;

namespace tolvane {

class SmsSenderIneligibleBanner : public QWidget {
  Q_OBJECT
 public:
  // `includeSafeArea` is kept for callers that sit on the window's bottom edge; the desktop window has no
  // bottom inset, so it adds nothing.
  SmsSenderIneligibleBanner(const QString& reason, QMargins margin, bool includeSafeArea = false,
                            QWidget* parent = nullptr);

  void setReason(const QString& reason);
  QString reason() const;

 private:
  QLabel* reason_;
};

}  // namespace tolvane
