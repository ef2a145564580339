#pragma once
// The base of the test cases that exchange configuration blocks with the
// fake controller for their whole run: a temporary root, the link over a
// socket pair and the blocks the controller serves. Their exchanges are
// patient (support/patientexchanges.h) while the link is open: what they
// check is what was exchanged, not the product's short time-outs, which a
// loaded machine misses.
//
//     void TestX::initTestCase() { QVERIFY(openBlockLink()); }
//     void TestX::cleanupTestCase() { closeBlockLink(); }
#include "fakecontroller/fakeblocks.h"
#include "fakecontroller/fakecontroller.h"
#include "support/patientexchanges.h"
#include "support/temproot.h"

#include <QObject>
#include <memory>

class BlockLinkTestCase : public QObject {
protected:
    // Makes the root and the link, then the blocks behind it; false (and no
    // blocks) where the link did not open.
    bool openBlockLink();
    // The blocks, the link, then the root go.
    void closeBlockLink();

    std::unique_ptr<TempRoot> m_root;
    std::unique_ptr<FakeControllerLink> m_link;
    std::unique_ptr<FakeBlocks> m_blocks;
    std::unique_ptr<PatientExchanges> m_patience;
};
