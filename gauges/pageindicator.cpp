/*
 * Draws a centred row of page dots and turns a press into a request for a neighbouring page. A
 * press only emits the page that pageForPress() works out; the bright dot moves when setPage() is
 * called. A new page count goes through placeRow(), which keeps the row centred.
 */
#include "gauges/pageindicator.h"

#include <QMouseEvent>
#include <QPainter>

pageIndicator::pageIndicator(int centreX, int centreY, int pages, QWidget *parent)
    : QWidget(parent), m_pages(pages >= 1 && pages <= MaxPages ? pages : 1), m_centreX(centreX),
      m_centreY(centreY)
{
    placeRow();
}

pageIndicator::~pageIndicator() = default;

void pageIndicator::placeRow()
{
    const int width = m_pages * DotWidth;
    setGeometry(m_centreX - width / 2, m_centreY - Height / 2, width, Height);
}

void pageIndicator::setPage(int page)
{
    m_page = page;
    update();
}

int pageIndicator::getPage()
{
    return m_page;
}

int pageIndicator::numpages()
{
    return m_pages;
}

void pageIndicator::setNumpages(int pages)
{
    if (pages < 1 || pages > MaxPages)
        return;
    m_pages = pages;
    placeRow();
    update();
}

int pageIndicator::pageForPress(int x, int page, int pages)
{
    if (pages < 1)
        return 0;
    // On the last page, a press right of its dot's left edge wraps to the first.
    if (page == pages - 1 && x > DotWidth * page)
        return 0;
    // With 3 pages and page 1 current, x above 34 gives page 2, otherwise page 0.
    if (x > DotWidth * page + 13)
        return (page + 1) % pages;
    return page == 0 ? pages - 1 : page - 1;
}

void pageIndicator::mousePressEvent(QMouseEvent *event)
{
    emit pagechangerequest(pageForPress(event->position().toPoint().x(), m_page, m_pages));
}

void pageIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < m_pages; ++i) {
        if (i == m_page) {
            painter.setBrush(QColor(255, 255, 255, 192));
            painter.drawEllipse(QRect(DotWidth * i, 0, 14, 14));
        } else {
            painter.setBrush(QColor(128, 128, 128, 128));
            // Inset by 1, so the smaller dot shares the bright one's centre.
            painter.drawEllipse(QRect(DotWidth * i + 1, 1, 12, 12));
        }
    }
}
