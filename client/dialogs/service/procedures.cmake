# special mode, firmware transfer, factory, profile write log, interlock output
