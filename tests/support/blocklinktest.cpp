/*
 * Builds each part on the one before it and drops them in reverse, because the blocks work on the
 * controller behind the link.
 */
#include "support/blocklinktest.h"

bool BlockLinkTestCase::openBlockLink()
{
    m_root = std::make_unique<TempRoot>();
    m_link = std::make_unique<FakeControllerLink>();
    if (!m_link->isReady())
        return false;
    m_blocks = std::make_unique<FakeBlocks>(m_link->ecu());
    m_patience = std::make_unique<PatientExchanges>();
    return true;
}

void BlockLinkTestCase::closeBlockLink()
{
    m_patience.reset();
    m_blocks.reset();
    m_link.reset();
    m_root.reset();
}
