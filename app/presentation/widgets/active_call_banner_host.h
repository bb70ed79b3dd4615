#pragma once

// The frame that the shell and the drawer pages put around their page for the active-call banner. Its view
// is the wrapped page: it adds nothing of its own, so a banner can come here without the pages changing.

#include <QWidget>

namespace tolvane {

class ActiveCallBannerHost : public QWidget {
  Q_OBJECT
 public:
  explicit ActiveCallBannerHost(QWidget* page, QWidget* parent = nullptr);
  QWidget* page() const { return page_; }

 private:
  QWidget* page_;
};

}  // namespace tolvane
