#pragma once

// The shell's bottom navigation bar: a rounded raised strip, at most 560 wide and centred, with one equal
// slot per visible tab and an accent indicator that glides to the selected one. A tap moves the indicator
// at once, before the controller has switched.

#include <QList>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "presentation/screens/nav/nav_metrics.h"

namespace tolvane {

class NavTab;

class NavBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 560;

  explicit NavBar(std::function<void(int)> onTap, QWidget* parent = nullptr);

  void setState(int activeIndex, const QList<int>& tabs, int chatsUnread, int smsUnread);

  int activeIndex() const { return activeIndex_; }
  QList<int> tabs() const { return tabs_; }
  int chatsBump() const { return chatsBump_; }
  int smsBump() const { return smsBump_; }
  NavTab* tab(int tabNumber) const;
  DesktopDensity density() const { return density_; }
  NavMetrics metrics() const { return metrics_; }
  // The bar's rounded surface and, inside it, where the indicator is drawn now and where it is heading.
  QRect barRect() const;
  QRectF indicatorRect() const { return indicator_; }
  QRectF indicatorTarget() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void tapped(int tab);
  void layoutTabs();
  void moveIndicator(bool animated);
  QMargins outerMargins() const;

  std::function<void(int)> onTap_;
  QList<int> tabs_;
  QList<NavTab*> tabWidgets_;
  int activeIndex_ = 0;
  int chatsUnread_ = 0;
  int smsUnread_ = 0;
  int chatsBump_ = 0;
  int smsBump_ = 0;
  DesktopDensity density_;
  NavMetrics metrics_;
  QRectF indicator_;
  QPointer<QVariantAnimation> indicatorAnimation_;
};

}  // namespace tolvane
