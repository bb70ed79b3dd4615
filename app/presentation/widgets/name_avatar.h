#pragma once

// The round avatar of a person: up to two initials of the name (or a group icon) on a colour gradient
// picked from the name, optionally with the presence dot of the person's agent state.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace tolvane {

class StatusBadge;

class NameAvatar : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    double diameter = 40;
    bool showIcon = false;
    bool showPresence = false;
    std::optional<QString> agentState;
    std::function<void()> onTap;
  };
  NameAvatar(const QString& name, Options options, QWidget* parent = nullptr);

  // Up to two initials; a smiling face for a name without letters.
  QString initials() const;
  // The colour family of a name, 0 to 17: the same on every screen and in every run.
  static int colorIndex(const QString& name);
  StatusBadge* badge() const { return badge_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  class Face;
  QString name_;
  Options options_;
  Face* face_;
  StatusBadge* badge_ = nullptr;
};

}  // namespace tolvane
