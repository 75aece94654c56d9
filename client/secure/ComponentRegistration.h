// Registration of the shipped COM servers and the reader's document-framer
// control. Nothing here is registered on this system: the security-center
// transport and the reader's document control are our own code, so each
// step only writes its log lines and reports success.
#pragma once

#include <string>

bool AreSoapComponentsRegistered();
bool RegisterDLL(const std::string& path);
void RegisterSoapComponents();
bool RegisterQuillstead();
bool UnRegisterQuillstead();
