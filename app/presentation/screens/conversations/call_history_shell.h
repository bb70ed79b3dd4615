#pragma once

// Wraps a desktop screen's body and puts the recent-activity sidebar on its left on windows at least 800
// wide. Every new shell reloads the recent activity once the frame is drawn, whatever the width.

#include <QPointer>
#include <QWidget>

namespace tolvane {


class DesktopCallHistoryShell : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSidebarMinWindowWidth = 800;

  explicit DesktopCallHistoryShell(QWidget* body, QWidget* parent = nullptr);

  bool showsSidebar() const;
  QWidget* sidebar() const { return sidebar_; }
  QWidget* body() const { return body_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void placeSidebar();
  void scheduleReload();

  QWidget* body_;
  QWidget* sidebar_ = nullptr;
};

}  // namespace tolvane
