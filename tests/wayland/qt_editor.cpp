// A Qt editor for the long-scan test and the benchmark: one plain-text
// view whose whole text is written to OUT (UTF-8) shortly after it
// changed, as an editor saves, not once per key (which would make the
// file's writing, not the typing, what a benchmark measures); through a
// new file renamed into place, so that a reader never sees half of it.
//
//   qt_editor TITLE OUT      (the window's app_id is TITLE as well)
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) return 2;
    const QString title = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    QGuiApplication::setDesktopFileName(title);
    QPlainTextEdit view;
    view.setWindowTitle(title);
    auto save = [&view, out] {
        QSaveFile f(out);
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write(view.toPlainText().toUtf8());
        f.commit();
    };
    QTimer later;
    later.setSingleShot(true);
    later.setInterval(20);
    QObject::connect(&later, &QTimer::timeout, save);
    QObject::connect(&view, &QPlainTextEdit::textChanged, [&later] {
        if (!later.isActive()) later.start();
    });
    save();
    view.resize(600, 400);
    view.show();
    return app.exec();
}
