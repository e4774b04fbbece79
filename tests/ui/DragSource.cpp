// A small window that drags the files of its command line, as a file
// manager does: pressing the mouse on it and moving starts a drag of their
// addresses (text/uri-list). The window test drives it with the pointer to
// drop files on the real Tavrel window.
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace {

class TDragSource : public QLabel {
  public:
    explicit TDragSource(QList<QUrl> urls) : m_urls(std::move(urls)) {
        setWindowTitle(QStringLiteral("tavrel-drag-source"));
        setText(QStringLiteral("Glisser"));
        setAlignment(Qt::AlignCenter);
        setFixedSize(120, 80);
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override { m_pressed = event->pos(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton)) return;
        if ((event->pos() - m_pressed).manhattanLength() < 4) return;
        auto* data = new QMimeData;
        data->setUrls(m_urls);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }

  private:
    QList<QUrl> m_urls;
    QPoint m_pressed;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (const QString& arg : QApplication::arguments().mid(1)) urls << QUrl::fromLocalFile(arg);
    TDragSource source(urls);
    source.move(0, 0);
    source.show();
    return app.exec();
}
