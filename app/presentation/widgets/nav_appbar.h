#pragma once

// The top bar of the shell's pages: who is signed in (avatar with presence dot, name and extension), the
// network quality, the office selector and, on screens that search, a search button that turns the bar
// into a search field.

#include <QWidget>
#include <functional>

#include "presentation/theme/density.h"

class QLineEdit;
class QVariantAnimation;

namespace tolvane {

class AuthService;
class ShellNeighbours;
class NetworkSignalBars;

class NavAppbar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 56;

  struct Options {
    std::function<void()> onMenuTap;
    // Only on screens that search; without it the bar has no search button.
    std::function<void(const QString& query)> onSearch;
    std::function<void()> onProfileTap;
    QWidget* trailing = nullptr;  // taken over by the bar
  };
  NavAppbar(Options options, AuthService& auth, ShellNeighbours& neighbours, QWidget* parent = nullptr);
  explicit NavAppbar(Options options, QWidget* parent = nullptr);

  bool isSearching() const { return searching_; }
  void openSearch();
  void closeSearch();
  QLineEdit* searchField() const { return searchField_; }
  QWidget* headerFace() const { return header_; }
  QWidget* searchFace() const { return search_; }
  DesktopDensity density() const { return density_; }
  QSize sizeHint() const override { return {400, kHeight}; }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuildHeader();
  void placeFaces();
  void slideTo(bool searching);

  Options options_;
  AuthService& auth_;
  ShellNeighbours& neighbours_;
  QWidget* header_ = nullptr;
  NetworkSignalBars* bars_ = nullptr;  // in header_
  QWidget* search_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  QVariantAnimation* slide_;
  double s_ = 0;  // 0: header face, 1: search face
  bool searching_ = false;
  DesktopDensity density_;
};

}  // namespace tolvane
