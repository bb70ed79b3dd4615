#pragma once

// A country's flag: the rectangular image compiled into the program for its ISO code, rounded and outlined,
// or the flag emoji where there is no image.

#include <QPixmap>
#include <QString>
#include <QWidget>

class QPainter;

namespace tolvane {

bool hasCountryFlagImage(const QString& code);
// The flag's width at `size` high: 1.5 x size for an image, the emoji's own width otherwise.
int countryFlagWidth(const QString& code, int size);
// Draws the flag with its top left corner at `at`, `size` high.
void paintCountryFlag(QPainter& painter, QPoint at, const QString& code, const QString& emoji, int size);

class CountryFlag : public QWidget {
  Q_OBJECT
 public:
  CountryFlag(QString code, QString emoji, int size, QWidget* parent = nullptr);
  void setCountry(const QString& code, const QString& emoji);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString code_;
  QString emoji_;
  int size_;
};

}  // namespace tolvane
