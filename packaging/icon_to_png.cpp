// Converts the program's icon to the PNG that desktop menus look for.
#include <QCoreApplication>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // loads the image-format plug-ins (ico)
  if (argc != 4) {
    std::fprintf(stderr, "usage: icon_to_png ICON SIZE PNG\n");
    return 2;
  }
  QImage image(QString::fromLocal8Bit(argv[1]));
  if (image.isNull()) {
    std::fprintf(stderr, "icon_to_png: cannot read %s\n", argv[1]);
    return 1;
  }
  const int size = QString::fromLocal8Bit(argv[2]).toInt();
  if (image.width() != size || image.height() != size) {
    image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    std::fprintf(stderr, "icon_to_png: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
