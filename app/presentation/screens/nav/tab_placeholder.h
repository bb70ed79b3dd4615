#pragma once

#include <QWidget>
#include <functional>

namespace tolvane {

class NavAppbar;

// The body of a tab whose screen is not built yet: the app bar (menu, who is signed in, office) over the
// tab's name.
class TabPlaceholder : public QWidget {
  Q_OBJECT
 public:
  TabPlaceholder(int tab, std::function<void()> onMenuTap, QWidget* parent = nullptr);
  NavAppbar* appBar() const { return appBar_; }

 private:
  NavAppbar* appBar_;
};

}  // namespace tolvane
