#pragma once

// The three kinds of control of the meeting's controls bar: a round button, a two-part toggle with a small
// menu, and the layout button with its menu. Their enabled state is their own flag rather than the widget's,
// so a disabled control keeps its tooltip and a busy one is still drawn normally.

#include "presentation/navigation/overlay.h"
#include "presentation/screens/meeting_room/meeting_stage_layout.h"
#include "presentation/widgets/round_button.h"

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

namespace tolvane {

class Loader;

class MeetingRoundAction : public RoundButton {
  Q_OBJECT
 public:
  MeetingRoundAction(char32_t icon, QWidget* parent = nullptr);

  void setIconGlyph(char32_t icon);
  void setHighlighted(bool on);
  void setActionEnabled(bool on);
  void setBusy(bool on);
  void setBadgeCount(int count);
  void setFixedColor(std::optional<QColor> color);
  void setDiameter(int diameter);
  void setAction(std::function<void()> action) { onTap = std::move(action); }

  bool isHighlighted() const { return highlighted_; }
  bool isActionEnabled() const { return enabled_; }
  bool isBusy() const { return busy_; }
  QString badgeText() const;
  QColor fillColor() const;
  char32_t iconGlyph() const { return icon_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool acceptsTap() const override { return enabled_ && !busy_; }
  bool showsHand() const override { return enabled_; }

 private:
  char32_t icon_;
  bool highlighted_ = false;
  bool enabled_ = true;
  bool busy_ = false;
  int badge_ = 0;
  int diameter_ = 48;
  std::optional<QColor> color_;
  Loader* spinner_;
};

struct MeetingMenuItem {
  QString label;
  std::function<void()> action;
};

class MeetingSplitToggle : public QWidget {
  Q_OBJECT
 public:
  MeetingSplitToggle(QWidget* parent = nullptr);

  void setState(char32_t icon, const QString& mainTooltip, const QString& chevronTooltip, bool off, bool enabled,
                std::function<void()> mainAction, QList<MeetingMenuItem> items);
  void setControlHeight(int height);

  bool isOff() const { return off_; }
  bool isActionEnabled() const { return enabled_; }
  char32_t iconGlyph() const { return icon_; }
  QAbstractButton* mainPart() const { return main_; }
  QAbstractButton* chevron() const { return chevron_; }
  bool isMenuOpen() const { return menu_.isOpen(); }
  // The open menu's rows.
  QList<QAbstractButton*> menuRows() const;
  void toggleMenu();
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  char32_t icon_ = 0;
  bool off_ = false;
  bool enabled_ = true;
  int height_ = 48;
  std::function<void()> mainAction_;
  QList<MeetingMenuItem> items_;
  QAbstractButton* main_;
  QAbstractButton* chevron_;
  OverlayHandle menu_;
};

class MeetingLayoutMenuButton : public RoundButton {
  Q_OBJECT
 public:
  MeetingLayoutMenuButton(std::function<void(MeetingLayoutMode)> onChoose, QWidget* parent = nullptr);

  void setMode(MeetingLayoutMode mode);
  void setActionEnabled(bool on);
  void setDiameter(int diameter);

  MeetingLayoutMode mode() const { return mode_; }
  bool isActionEnabled() const { return enabled_; }
  bool isMenuOpen() const { return menu_.isOpen(); }
  // Blue while its menu is open or a mode other than auto is chosen.
  bool isBlue() const;
  QWidget* menu() const { return menu_.content(); }
  void toggleMenu();
  void choose(MeetingLayoutMode mode);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool showsHand() const override { return enabled_; }

 private:
  MeetingLayoutMode mode_ = MeetingLayoutMode::Auto;
  bool enabled_ = true;
  int diameter_ = 48;
  std::function<void(MeetingLayoutMode)> onChoose_;
  OverlayHandle menu_;
};

// Opens `content` as a small menu just above `anchor`; a tap elsewhere closes it.
OverlayHandle openMenuAbove(QWidget* anchor, QWidget* content, int minWidth);

}  // namespace tolvane
