#pragma once
// The page the main window shows while the file list is empty: how to fill
// the list (drop files, open or paste them, Shift+Ctrl+F7 for every AVI file
// of the computer), which files are taken, and the keys of the options, the
// About page and the help; under it a small picture of a frame with its
// recording date.

#include <QWidget>

class QTextDocument;

namespace tavrel {

class TLinkEdit;

// The height of a document's text laid out at width pixels.
int TextHeight(const QTextDocument& document, int width);

// The decorative picture of the empty page.
class TDecorationPicture : public QWidget {
  public:
    explicit TDecorationPicture(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {177, 120}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class TVideFrame : public QWidget {
  public:
    explicit TVideFrame(QWidget* parent = nullptr);

    // The page's text in the tag language; extension is the one file
    // extension taken (".avi").
    static QString PageText(const QString& extension);
    // Fills the text, nothing selected, and sizes the page to it.
    void SetText(const QString& extension);

    TLinkEdit* LinkEdit1() const { return m_linkEdit; }
    TDecorationPicture* Image1() const { return m_image; }

  private:
    TLinkEdit* m_linkEdit = nullptr;
    TDecorationPicture* m_image = nullptr;
};

}  // namespace tavrel
