/* Demo: load the package, show what it registered, unload it. */
call RxFuncAdd 'InitVorla', 'vorla', 'InitVorla'
call InitVorla

names = 'Scan ReadMsg SetRouting SelectFrom SelectTo Select CopyArea Move Bounce',
        'CreateMail ChangeMail Kill Log GetUplink GetAttribute SetAttribute SetFlavor',
        'SetFlavour DoBinkOutbound AddLine AddHeader Rewind DeleteLine GetTo GetFrom',
        'GetSubject GetHdr GetTime GetCRC GetRouting RouteTo GetText GetKludges GetVias',
        'ExpandMacro WriteString KillFile CreateFile IgnoreBsy isBusy AddIntl ChangeFrom',
        'ChangeTo CheckPath SetMessageTime ActiveNodelists KillKludge SubstText Renumber',
        'Unpack PackPkt rxSearch GetEchoName DefDataBlock DefKeyWord SetVar GetAreaList',
        'NdlReBuild SetGlobalVar GetGlobalVar UnSetGlobalVar SetFboxPath DoBrakeOutbound',
        'IsDupe GetBlockList DeInitVorla'
registered = 0
line = ''
do i = 1 to words(names)
  name = word(names, i)
  if RxFuncQuery(name) = 0 then registered = registered + 1
  line = line name
  if length(line) > 64 then do; say ' ' strip(line); line = ''; end
end
if line <> '' then say ' ' strip(line)
say registered 'of' words(names) 'functions registered'

call Log 'demo: hello from the script'
call DeInitVorla
