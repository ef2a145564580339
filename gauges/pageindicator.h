#pragma once
// The row of dots under the screens: shows the current screen and asks for
// the next or previous one when touched beside the current dot. It never
// changes its own page; the receiver of pagechangerequest does.
#include <QWidget>

class pageIndicator : public QWidget {
    Q_OBJECT

public:
    enum { DotWidth = 21, Height = 14, MaxPages = 10 };

    // Centre of the dot row in the parent's coordinates and the page count
    // (clamped to 1..10: a row without pages cannot be pressed sensibly).
    pageIndicator(int centreX, int centreY, int pages, QWidget *parent = nullptr);
    ~pageIndicator() override;

    // The page a press at x (widget coordinates) asks for.
    static int pageForPress(int x, int page, int pages);

public slots:
    void setPage(int page);
    int getPage();
    int numpages();
    // 1 to 10 pages are taken, anything else ignored.
    void setNumpages(int pages);

signals:
    void pagechangerequest(int page);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void placeRow();

    int m_page = 0;
    int m_pages = 1;
    int m_centreX;
    int m_centreY;
};
