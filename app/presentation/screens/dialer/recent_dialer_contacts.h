#pragma once

// The strip of recent-contact chips at the top of a tall dial area: as many of the dialer's recent
// contacts as fit, at most five; a chip puts its contact's number into the dial field. Empty, it takes no space.

#include "models/contact_model.h"
#include "presentation/screens/dialer/dial_area_metrics.h"

#include <QWidget>

class QHBoxLayout;

namespace tolvane {

class DialerController;

class RecentDialerContacts : public QWidget {
  Q_OBJECT
 public:
  explicit RecentDialerContacts(DialerController& dialer, QWidget* parent = nullptr);

  void setCompact(bool compact);
  // The labels of the chips shown, in order.
  QStringList chipLabels() const;
  QList<QWidget*> chips() const { return chips_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void rebuild();

  DialerController& dialer_;
  ContactStripMetrics metrics_;
  QHBoxLayout* row_;
  QList<QWidget*> chips_;
  int shownFor_ = -1;
};

}  // namespace tolvane
