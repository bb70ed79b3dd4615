#pragma once

// A coloured presence dot over the bottom-right corner of an icon or avatar, ringed in the surface colour
// and filled by the agent state.

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

namespace tolvane {

class StatusBadge : public QWidget {
  Q_OBJECT
 public:
  // Takes ownership of `child`; the badge is as large as the child.
  StatusBadge(QWidget* child, std::optional<QString> agentState, double size, double borderWidth = 1.5,
              QWidget* parent = nullptr);

  void setAgentState(std::optional<QString> agentState);
  QColor dotColor() const { return dotColorFor(agentState_); }
  // Online green, away amber, do-not-disturb violet, offline (and anything unknown or missing) grey.
  static QColor dotColorFor(const std::optional<QString>& agentState);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  QWidget* child_;
  std::optional<QString> agentState_;
  double size_;
  double border_;
};

}  // namespace tolvane
