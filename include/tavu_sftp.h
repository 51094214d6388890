// Everything an application of the library includes.
#ifndef TAVU_SFTP_H
#define TAVU_SFTP_H

#include "tavu_sftp_api_errors.h"
#include "tavu_sftp_api_types.h"
#include "tavu_sftp_globalctx_wrp.h"
#include "tavu_sftp_interface_functions_wrp.h"
#include "tavu_sftp_session_wrp.h"
#include "tavu_sftp_statistics_wrp.h"
#include "tavu_sftp_strings.h"

#endif
