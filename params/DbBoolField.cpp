/*
 * Answers attribute queries about one bit, with its fixed width and range and its two state texts,
 * and writes its dump line.
 */
#include "params/DbBoolField.h"

#include "import/Diagnostics.h"

namespace BapDb {

uint32_t CDbBoolField::GetIntAttribute(uint32_t id, int32_t& value) {
    if (id == AttrBitWidth) {
        value = 1;
        return AttributeAnswered;
    }
    // The qualified call goes straight to CNode, so an override added to CDbParam would not be
    // consulted here.
    return CNode::GetIntAttribute(id, value);
}

uint32_t CDbBoolField::GetStringAttribute(uint32_t id, const char*& value) {
    if (id == AttrTrueText) {
        // Points into the member string, so it is valid only until the text changes or the node is
        // destroyed.
        value = TrueText.c_str();
        return AttributeAnswered;
    }
    if (id == AttrFalseText) {
        value = FalseText.c_str();
        return AttributeAnswered;
    }
    return CNode::GetStringAttribute(id, value);
}

uint32_t CDbBoolField::GetFloatAttribute(uint32_t id, double& value) {
    if (id == AttrMinimum) {
        value = 0.0;
        return AttributeAnswered;
    }
    if (id == AttrMaximum) {
        value = 1.0;
        return AttributeAnswered;
    }
    return CNode::GetFloatAttribute(id, value);
}

void CDbBoolField::Dump(CTreeLog& log) {
    WriteDumpLine(log,
                  FormatText("BoolField .BitBos: 0x%02X .True: %s .False: %s ", BitPos, TrueText.c_str(),
                             FalseText.c_str()),
                  GetDepth());
}

}  // namespace BapDb
