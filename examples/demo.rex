/* Demo: load the package, read the example configuration, list areas and blocks. */
call RxFuncAdd 'InitVorla', 'vorla', 'InitVorla'
call InitVorla 'vorlA.cfg'

say 'Registered functions:'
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
do i = 1 to words(names)
  if RxFuncQuery(word(names, i)) = 0 then registered = registered + 1
end
say ' ' registered 'of' words(names) 'functions registered'

call GetAreaList 'areas.'
say 'Areas (last defined first):'
do i = 1 to areas.0; say ' ' areas.i; end

call GetBlockList 'blocks.'
say 'Data blocks (last defined first):'
do i = 1 to blocks.0; say ' ' blocks.i; end

call GetBlockList 'sys.', 'SYSTEM'
say 'SYSTEM blocks:' sys.0

say 'Macros: PROGRAM =' ExpandMacro('PROGRAM') ' SYSTEM =' ExpandMacro('SYSTEM')
call SetGlobalVar 'greeting', 'hello'
call Log 'demo: %%greeting%% from' ExpandMacro('PROGRAM')

call DeInitVorla
