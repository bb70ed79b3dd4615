#pragma once

// The frame the sign-in side screens share: a dark band across the upper half with the logo, title and
// subtitle, and a card (at most `cardWidth` wide) centred below them; the page scrolls when the window is
// too short. The billing-suspended screen uses the dark background across the whole page.

#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tolvane {

class AuthCardPage : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    int logoHeight = 38;
    int cardWidth = 400;
    bool darkPage = false;
    bool lightCard = true;
  };
  explicit AuthCardPage(Options options, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setSubtitle(const QString& subtitle);
  QLabel* titleLabel() const { return title_; }
  QWidget* card() const { return card_; }
  QVBoxLayout* cardLayout() const { return cardLayout_; }
  // A back arrow at the top left with `tooltip`; hidden until set.
  QToolButton* setBackButton(const QString& tooltip, std::function<void()> onBack);
  QScrollArea* scrollArea() const { return scroll_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  class Backdrop;
  Options options_;
  QScrollArea* scroll_;
  Backdrop* backdrop_;
  QLabel* title_;
  QLabel* subtitle_;
  QWidget* card_;
  QVBoxLayout* cardLayout_;
  QToolButton* back_ = nullptr;
};

}  // namespace tolvane
