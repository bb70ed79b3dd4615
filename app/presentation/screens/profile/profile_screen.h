#pragma once

// The profile page: who the active user is, the SIP registration, the agent state (with its picker), the
// numbers that reach the user and the button that deletes the user's own account. It redraws from its
// controller whenever the active user changes.

#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class QVariantAnimation;

namespace tolvane {

class ImageWidget;
class ProfileController;

class ProfileScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ProfileScreen(ProfileController& controller, QWidget* parent = nullptr);

  // The page as the program shows it: inside the drawer frame and the active-call banner's host.
  static QWidget* buildPage(ProfileController& controller);

  void openStatusPicker();
  void startDeletion();
  // The decorative picture behind the page.
  ImageWidget* backdrop() const { return backdrop_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  QWidget* identity();
  QWidget* linesCard();
  QWidget* statusRow();
  void addLines(QVBoxLayout* column, const QString& titleKey, const QList<class DidModel>& lines);

  QPointer<ProfileController> controller_;
  QVBoxLayout* content_;
  QWidget* body_ = nullptr;
  ImageWidget* backdrop_;
  QVariantAnimation* zoom_;
};

}  // namespace tolvane
