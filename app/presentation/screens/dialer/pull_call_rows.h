#pragma once

// The rows of calls that can be pulled here from the account's other devices, under the caller-id field:
// one per pullable call in the engine's order, none while a pull may not start. The block grows and shrinks
// from its top; the dial area below gets the height that is left.

#include "presentation/screens/dialer/pull_call_row.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace tolvane {

class DialerController;
struct RemoteDeviceCall;
class Tween;

// The rows as the dialer's state gives them.
QList<PullRowLook> pullRowLooks(const DialerController& dialer);
// Whether a call's number adds anything under the name it is shown with.
bool pullRowShowsNumber(const QString& name, const std::optional<QString>& number);

class PullCallRows : public QWidget {
  Q_OBJECT
 public:
  explicit PullCallRows(DialerController& dialer, QWidget* parent = nullptr);

  // The rows in their order on screen.
  QList<PullCallRow*> rows() const;
  // The height the block grows or shrinks to.
  int targetHeight() const;

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void rebuild();
  void placeContent();
  int contentHeight(int width) const;

  // The engine's call state outlives the controller: a screen left behind by it shows no rows.
  QPointer<DialerController> dialer_;
  QWidget* content_;
  QVBoxLayout* column_;
  QHash<QString, PullCallRow*> rowsById_;
  QList<PullCallRow*> order_;
  Tween* height_;
};

}  // namespace tolvane
