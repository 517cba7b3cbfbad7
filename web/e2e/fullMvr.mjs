// A small MVR scene holding every element kind MVR 1.6 gives its objects and its AUX data, for the
// lossless round-trip test: custom commands, alignments, overwrites, connections, mappings and their
// definitions, sources, projections, chain lengths, custom ids, functions, multipatch, the geometry of
// every kind, symbols (nested symdefs too), unpatched breaks, named and unnamed positions, user data.

const id = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const M = (x, y, z) => `<Matrix>{1,0,0}{0,1,0}{0,0,1}{${x},${y},${z}}</Matrix>`;
const geometry = (x = 0) => `<Geometries><Geometry3D fileName="box.glb">${M(x, 0, 0)}</Geometry3D></Geometries>`;
const ids = (n) =>
	`<FixtureID>${n}</FixtureID><FixtureIDNumeric>${n}</FixtureIDNumeric><UnitNumber>${n}</UnitNumber>` +
	`<CustomIdType>2</CustomIdType><CustomId>${100 + n}</CustomId>`;
const patch =
	'<CastShadow>true</CastShadow><Addresses><Address break="0">1</Address></Addresses>' +
	'<Alignments><Alignment geometry="Beam" up="0,0,1" direction="0,0,-1"/></Alignments>' +
	'<CustomCommands><CustomCommand>Body_Pan,f 50</CustomCommand></CustomCommands>' +
	'<Overwrites><Overwrite universal="Universal/Gobo1" target="Target/Gobo1"/></Overwrites>' +
	'<Connections><Connection own="Input" other="Output" toObject="' +
	id(20) +
	'"/></Connections>';

export function everyElementScene() {
	return `<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<GeneralSceneDescription verMajor="1" verMinor="6" provider="Test" providerVersion="1">
  <UserData><Data provider="Test" ver="1.0"/></UserData>
  <Scene>
    <AUXData>
      <Class uuid="${id(90)}" name="Lights"/>
      <Symdef uuid="${id(80)}" name="Inner"><ChildList><Geometry3D fileName="box.glb">${M(0, 0, 100)}</Geometry3D></ChildList></Symdef>
      <Symdef uuid="${id(81)}" name="Outer"><ChildList><Geometry3D fileName="box.glb"/><Symbol uuid="${id(82)}" symdef="${id(80)}">${M(500, 0, 0)}</Symbol></ChildList></Symdef>
      <Position uuid="${id(70)}" name="FOH"/>
      <Position uuid="${id(71)}" name=""/>
      <MappingDefinition uuid="${id(60)}" name="Screen map"><SizeX>1920</SizeX><SizeY>1080</SizeY><Source linkedGeometry="Display" type="NDI">Feed 1</Source><ScaleHandeling Enum="ScaleKeepRatio"/></MappingDefinition>
    </AUXData>
    <Layers>
      <Layer uuid="${id(1)}" name="Rig">
        <ChildList>
          <Fixture uuid="${id(10)}" name="Spot" multipatch="${id(11)}">
            ${M(1000, 2000, 6000)}
            <Classing>${id(90)}</Classing>
            <GDTFSpec>Test@Spot.gdtf</GDTFSpec><GDTFMode>Standard</GDTFMode>
            <Focus>${id(40)}</Focus><CastShadow>false</CastShadow>
            <DMXInvertPan>true</DMXInvertPan><DMXInvertTilt>false</DMXInvertTilt>
            <Position>${id(70)}</Position><Function>Key light</Function>
            <FixtureID>7</FixtureID><FixtureIDNumeric>7</FixtureIDNumeric><FixtureTypeId>3</FixtureTypeId><UnitNumber>2</UnitNumber>
            <ChildPosition>Geometry/Beam</ChildPosition>
            <Addresses><Address break="0">513</Address><Address break="1">0</Address></Addresses>
            <Protocols><Protocol geometry="NetworkInOut_1" name="RDM" type="RDM" version="1" transmission="Unicast"/></Protocols>
            <Alignments><Alignment geometry="Beam" up="0,0,1" direction="0,0,-1"/></Alignments>
            <CustomCommands><CustomCommand>Body_Pan,f 50</CustomCommand><CustomCommand>Yoke_Tilt,f 10</CustomCommand></CustomCommands>
            <Overwrites><Overwrite universal="Universal/Gobo1" target="Target/Gobo1"/></Overwrites>
            <Connections><Connection own="Input" other="Output" toObject="${id(20)}"/></Connections>
            <Color>0.3127,0.329,100</Color>
            <CustomIdType>1</CustomIdType><CustomId>42</CustomId>
            <Mappings><Mapping linkedDef="${id(60)}"><ux>10</ux><uy>20</uy><ox>1</ox><oy>2</oy><rz>45</rz></Mapping></Mappings>
            <Gobo rotation="32.5"/>
          </Fixture>
          <Truss uuid="${id(20)}" name="Truss A">
            ${M(0, 0, 6000)}<Position>${id(71)}</Position>
            <Geometries><Symbol uuid="${id(21)}" symdef="${id(81)}">${M(0, 0, 10)}</Symbol></Geometries>
            <Function>Upstage</Function>${patch}<ChildPosition>Top</ChildPosition>
            ${ids(1)}
          </Truss>
          <Support uuid="${id(30)}" name="Hoist 1">
            ${M(0, 0, 8000)}
            ${geometry()}<Function>Motor</Function><ChainLength>2.5</ChainLength>${patch}${ids(2)}
          </Support>
          <FocusPoint uuid="${id(40)}" name="Centre">${M(0, 3000, 0)}${geometry()}</FocusPoint>
          <GroupObject uuid="${id(50)}" name="Video">
            ${M(0, -2000, 0)}
            <ChildList>
              <VideoScreen uuid="${id(51)}" name="LED wall">
                ${M(-3000, 0, 3000)}${geometry()}
                <Sources><Source linkedGeometry="Display" type="CaptureDevice">Camera 1</Source></Sources>
                <Function>Backdrop</Function>${patch}${ids(3)}
              </VideoScreen>
              <Projector uuid="${id(52)}" name="Beamer">
                ${M(3000, 0, 3000)}${geometry()}
                <Projections><Projection><Source linkedGeometry="Lens" type="File">clip.mp4</Source><ScaleHandeling Enum="ScaleIgnoreRatio"/></Projection></Projections>
                ${patch}${ids(4)}
              </Projector>
            </ChildList>
          </GroupObject>
          <SceneObject uuid="${id(55)}" name="Set piece">
            ${M(0, 5000, 0)}<Geometries><Geometry3D fileName="box.glb"/><Symbol uuid="${id(56)}" symdef="${id(80)}"/></Geometries>
            ${patch}${ids(5)}
          </SceneObject>
        </ChildList>
      </Layer>
    </Layers>
  </Scene>
</GeneralSceneDescription>
`;
}
